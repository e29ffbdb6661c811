// An output file that is never left half written: it is written beside its final name and renamed into
// place only once it is complete, so a full disk or a failed run leaves an existing file as it was.
// Shared by every program that writes a file named on its command line.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace io {

// True when both paths name one existing file (the same path, a hard or symbolic link, or another
// spelling of it).
bool SameFile(const std::string& a, const std::string& b);

// The output under construction. For a regular target (or one that does not exist yet) a temporary
// file in the target's directory; Commit renames it to the target, and without a Commit the temporary
// file is removed. A target that is a character device or a FIFO (/dev/null, a pipe), or that names one
// of the process's own descriptors (/dev/stdout, /dev/fd/N), is written in place and never replaced; any
// other kind of target (a folder, a block device, a socket) is refused.
class OutputFile {
 public:
  // `temp_prefix` names the temporary file (".tessaro-" gives ".tessaro-XXXXXX").
  explicit OutputFile(std::string path, std::string temp_prefix = ".output-")
      : path_(std::move(path)), prefix_(std::move(temp_prefix)) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // False when the output cannot be created; `error` then gives the reason.
  bool Create(std::string* error = nullptr);
  bool Write(std::span<const uint8_t> bytes);  // false: the write failed (errno tells why)
  // A hint, after Create and before the writes: the output will hold about `bytes` bytes. A new file
  // gets its room at once, which makes the writes into it quicker; whatever of it the writes do not use
  // is given back at Close, and the output holds exactly what was written. Does nothing for an output
  // written in place, or when the room cannot be had.
  void Reserve(uint64_t bytes);
  // Empties what was written so far, to write it again from the start; false for an output written in
  // place (a pipe cannot take back what it was given) or when the file cannot be emptied.
  bool Rewind();
  bool Close();   // false: the last writes failed (errno tells why)
  bool Commit();  // after Close; false: the rename failed
  const std::string& temp_path() const { return temp_; }
  bool in_place() const { return in_place_; }

 private:
  std::string path_;
  std::string prefix_;
  std::string temp_;
  int fd_ = -1;
  bool in_place_ = false;
  uint64_t written_ = 0;   // bytes written since Create or the last Rewind
  bool reserved_ = false;  // room beyond them may have to be given back
};

}  // namespace io
