#include "catalogue/mappedfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>

#include "base/bigbuffer.h"

namespace gw {

bool MappedFile::Open(const std::string& path, FileCache* cache) {
    if (cache) return cache->Open(path, *this);
    Close();
    FileCache::Item item;
    if (!FileCache::Read(path, item)) return false;
    data_ = std::move(item.Data);
    size_ = item.Size;
    open_ = true;
    return true;
}

void MappedFile::Close() {
    data_.reset();
    size_ = 0;
    open_ = false;
}

FileCache::Identity FileCache::IdentityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size,
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

bool FileCache::Read(const std::string& path, Item& item) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0;
    if (ok) {
        item.Id = IdentityOf(st);
        item.Size = 0;
    }
    if (ok && st.st_size > 0) {
        const auto size = static_cast<std::size_t>(st.st_size);
        std::shared_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[size]);
        ok = data != nullptr;
        if (ok) AdviseBigBuffer(data.get(), size);
        std::size_t done = 0;
        while (ok && done < size) {
            const ssize_t n = ::pread(fd, data.get() + done, size - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;  // the file ended early: it was cut meanwhile
            done += static_cast<std::size_t>(n);
        }
        if (ok) {
            item.Data = std::move(data);
            item.Size = done;
        }
    }
    ::close(fd);
    return ok;
}

bool FileCache::Open(const std::string& path, MappedFile& file) {
    file.Close();
    struct stat st {};
    const bool known = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const Identity now = IdentityOf(st);
    std::lock_guard lock(mutex_);
    auto it = items_.begin();
    while (it != items_.end() && it->Path != path) ++it;
    if (it != items_.end() && known && it->Id == now &&
        it->Id.Size == static_cast<off_t>(it->Size)) {
        items_.splice(items_.begin(), items_, it);
    } else {
        if (it != items_.end()) items_.erase(it);
        Item item;
        item.Path = path;
        // Read under the lock: the workers of an export that name one file wait for one read.
        if (!Read(path, item)) return false;
        ++reads_;
        items_.push_front(std::move(item));
    }
    const Item& front = items_.front();
    file.data_ = front.Data;
    file.size_ = front.Size;
    file.open_ = true;
    std::size_t kept = 0;
    for (auto i = std::next(items_.begin()); i != items_.end();) {
        kept += i->Size;
        i = kept > budget_ ? items_.erase(i) : std::next(i);
    }
    return true;
}

int FileCache::Reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

}  // namespace gw
