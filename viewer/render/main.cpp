// lumora-render: draws the pages of a DVI file to PNG images as Lumora prints them.
#include "viewer/render/render.h"

int main(int argc, char** argv) { return render::RenderMain(argc, argv); }
