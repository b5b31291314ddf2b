#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace VARO::Test
{
// A folder on a small file system of its own (tmpfs), mounted for the life of the object, so a test
// can make writes fail for real: fill() leaves no free block, makeReadOnly() remounts it read-only.
// Unlike permissions, both stop the superuser too, so refusal cases still run where the tests run as
// root. Mounting needs CAP_SYS_ADMIN: where it is refused, isMounted() is false and whyNot() says why
// (a test then skips with that reason).
class SmallFileSystem
{
public:
    explicit SmallFileSystem(size_t bytes = 256 * 1024)
        : sizeInBytes(bytes)
    {
        char pattern[] = "/tmp/varo-small-fs-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
        {
            reason = "no temporary mount point: " + std::string(std::strerror(errno));
            return;
        }
        mountPoint = pattern;
        if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options().c_str()) != 0)
        {
            reason = "a small file system cannot be mounted here (" + std::string(std::strerror(errno)) +
                     "; it needs CAP_SYS_ADMIN)";
            ::rmdir(mountPoint.c_str());
            return;
        }
        mounted = true;
    }

    ~SmallFileSystem()
    {
        if (mounted)
            ::umount2(mountPoint.c_str(), MNT_DETACH);
        if (!mountPoint.empty())
            ::rmdir(mountPoint.c_str());
    }

    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool isMounted() const { return mounted; }
    juce::String whyNot() const { return reason; }
    juce::File folder() const { return juce::File(juce::String(mountPoint)); }

    // Writes a filler file until the file system has no block left. Files can still be created
    // (tmpfs has inodes to spare) but not one byte written into them.
    bool fill()
    {
        if (!mounted)
            return false;
        const auto filler = mountPoint + "/.filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0)
            return false;
        std::vector<char> chunk(4096, 'x');
        for (size_t size = chunk.size(); size > 0;)
        {
            if (::write(fd, chunk.data(), size) < 0)
            {
                if (errno != ENOSPC)
                {
                    ::close(fd);
                    return false;
                }
                size /= 2;
            }
        }
        ::close(fd);
        return true;
    }

    // Remounts the file system read-only: what is in it stays readable, nothing can be created,
    // changed, renamed or removed.
    bool makeReadOnly()
    {
        return mounted && ::mount("tmpfs", mountPoint.c_str(), "tmpfs",
                                  MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, options().c_str()) == 0;
    }

private:
    std::string options() const { return "size=" + std::to_string(sizeInBytes) + ",mode=0777"; }

    size_t sizeInBytes;
    std::string mountPoint;
    std::string reason;
    bool mounted = false;
};
} // namespace VARO::Test
