// The memory of the view's page images: every zoom step makes an image of another size; made afresh,
// each would take new pages from the system, and their first touch costs more than drawing the page in
// them.
#pragma once

#include <QImage>
#include <QSize>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace shell {

// An image made here takes the memory of one let go before when it fits, and gives it back when its
// last copy goes (a copy may outlive the view: the images hold the memory's owner).
class PageMemory : public std::enable_shared_from_this<PageMemory> {
 public:
  ~PageMemory();

  // An RGB32 image of `size` on memory of the pool's, or of its own when none can be had.
  QImage Image(QSize size);

 private:
  struct Block {
    uchar* data = nullptr;
    size_t bytes = 0;
  };
  struct Lease {
    std::shared_ptr<PageMemory> memory;
    Block block;
  };
  // Two kept: the whole page's and the part's of the step before.
  static constexpr size_t kKept = 2;

  static void GiveBack(void* info);

  std::mutex mutex_;
  std::vector<Block> spare_;
};

}  // namespace shell
