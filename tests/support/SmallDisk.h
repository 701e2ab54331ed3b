// A small tmpfs mounted for one test, to fill it up and see what a write does on a full disk. Mounting needs
// root (or the mount capability); where it fails the test is skipped with the reason. The disk is unmounted
// and its folder removed when the object goes, whatever path the test took.
#pragma once

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qax::testing {

class SmallDisk
{
public:
    explicit SmallDisk(std::size_t kilobytes = 64)
    {
        char folder[] = "/tmp/qax-small-disk-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            m_reason = std::string("mkdtemp: ") + std::strerror(errno);
            return;
        }
        m_folder = folder;
        const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0700";
        if (::mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            m_reason = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
    }

    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    ~SmallDisk()
    {
        if (m_mounted) {
            ::umount2(m_folder.c_str(), MNT_DETACH);
        }
        if (!m_folder.empty()) {
            ::rmdir(m_folder.c_str());
        }
    }

    bool Mounted() const { return m_mounted; }

    const std::string& Reason() const { return m_reason; }

    std::string Path(const char* name) const { return m_folder + "/" + name; }

    // Writes a filler file until the disk refuses more.
    void Fill() const
    {
        FILE* f = std::fopen(Path("filler").c_str(), "wb");
        if (f == nullptr) {
            return;
        }
        const std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {}
        std::fclose(f);
    }

private:
    std::string m_folder;
    std::string m_reason;
    bool m_mounted = false;
};

} // namespace qax::testing

// Skips the running test when the disk could not be mounted.
#define QAX_REQUIRE_SMALL_DISK(disk)                                                                                   \
    do {                                                                                                               \
        if (!(disk).Mounted()) {                                                                                       \
            GTEST_SKIP() << (disk).Reason();                                                                           \
        }                                                                                                              \
    } while (false)
