#pragma once
// A regular file's bytes, read into memory when it is opened and kept for as long as the object
// lives. The bytes are a copy, so a file that is truncated or rewritten meanwhile cannot fault
// the reader (a shared mapping raises SIGBUS on pages past a new end).

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace gw {

class FileCache;

class MappedFile {
  public:
    MappedFile() = default;
    MappedFile(MappedFile&& other) noexcept = default;
    MappedFile& operator=(MappedFile&& other) noexcept = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Reads the file; false for a missing file, a folder or anything else that is not a regular
    // file that can be read. An empty file opens with no bytes; a file that shrinks while it is
    // read keeps the bytes that were there. With a cache, a file it holds unchanged is not read
    // again.
    bool Open(const std::string& path, FileCache* cache = nullptr);
    void Close();

    bool IsOpen() const { return open_; }
    std::span<const std::uint8_t> Bytes() const { return {data_.get(), size_}; }

  private:
    friend class FileCache;
    std::shared_ptr<const std::uint8_t[]> data_;
    std::size_t size_ = 0;
    bool open_ = false;
};

// Files read once for many readers: an export names the same library once for each of its
// icons, and reading a large library again for every icon costs more than rendering them all.
// A file is taken from the cache only while its device, inode, size and modification time are
// the ones it was read with. Safe to share between threads.
class FileCache {
  public:
    // Files beyond the most recent one are kept while they fit in the budget.
    explicit FileCache(std::size_t budgetBytes = std::size_t{64} << 20) : budget_(budgetBytes) {}
    FileCache(const FileCache&) = delete;
    FileCache& operator=(const FileCache&) = delete;

    // Opens the file into `file` as MappedFile::Open does.
    bool Open(const std::string& path, MappedFile& file);

    // Files read from disk so far (not those taken from the cache).
    int Reads() const;

  private:
    friend class MappedFile;
    struct Identity {
        dev_t Device = 0;
        ino_t Inode = 0;
        off_t Size = 0;
        long long ModifiedNs = 0;
        bool operator==(const Identity&) const = default;
    };
    struct Item {
        std::string Path;
        Identity Id;
        std::shared_ptr<const std::uint8_t[]> Data;
        std::size_t Size = 0;
    };
    static Identity IdentityOf(const struct stat& st);
    static bool Read(const std::string& path, Item& item);

    std::size_t budget_;
    mutable std::mutex mutex_;
    std::list<Item> items_;  // most recently used first
    int reads_ = 0;
};

}  // namespace gw
