// The departed clients' semaphores that libjack can leave mapped in a process: found in the
// process's mappings only while their file is gone and they are still mapped.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "platform/jack/jack_client.h"

namespace {

// A semaphore file under /dev/shm, mapped into this process as libjack maps one.
class MappedSemaphore {
public:
    explicit MappedSemaphore(std::string name) : name_(std::move(name)) {
        const int fd = shm_open(name_.c_str(), O_CREAT | O_RDWR, 0600);
        EXPECT_GE(fd, 0) << name_;
        if (fd < 0)
            return;
        EXPECT_EQ(ftruncate(fd, 64), 0);
        memory_ = mmap(nullptr, 64, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        EXPECT_NE(memory_, MAP_FAILED);
    }
    ~MappedSemaphore() {
        Unmap();
        shm_unlink(name_.c_str());
    }
    void Unlink() { shm_unlink(name_.c_str()); }
    void Unmap() {
        if (memory_ != MAP_FAILED && memory_)
            munmap(memory_, 64);
        memory_ = nullptr;
    }

private:
    std::string name_;
    void* memory_ = nullptr;
};

bool Listed(const std::string& name) {
    for (const std::string& line : DepartedJackSemaphores())
        if (line.find(name + " (deleted)") != std::string::npos)
            return true;
    return false;
}

TEST(DepartedJackSemaphores, OnlyMappedSemaphoresWhoseFileIsGone) {
    const std::string pid = std::to_string(getpid());
    struct Case {
        const char* what;
        std::string name;
        bool unlink, unmap, listed;
    };
    const Case cases[] = {
        {"its client is there", "/jack_sem.0_test-" + pid + "_here", false, false, false},
        {"its client has left", "/jack_sem.0_test-" + pid + "_left", true, false, true},
        {"let go after it left", "/jack_sem.0_test-" + pid + "_gone", true, true, false},
        {"not a semaphore", "/jack-test-" + pid + "-segment", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MappedSemaphore semaphore(c.name);
        if (c.unlink)
            semaphore.Unlink();
        if (c.unmap)
            semaphore.Unmap();
        EXPECT_EQ(Listed(c.name), c.listed);
    }
}

}  // namespace
