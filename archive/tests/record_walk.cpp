// A program that records voices into an archive as a walk over the cells does, for the tests
// that need a real process: one killed in the middle, one on a disk that fills up.
//
//   archive_record_walk walk FILE PACE_MS     records WalkVoice(0), (1), ... one each PACE_MS
//                                             and prints "queued I" after each, until killed
//   archive_record_walk fill FILE [LIMIT]     records until writing fails (with LIMIT, the
//                                             file size limit in bytes, set here), then prints
//                                             what it saw (see Fill)
// Exits 2 with the archive's error when it does not open.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "archive/archive.h"
#include "archive/tests/walk_voices.h"

namespace {

bool RecordWalkVoice(archive::Archive& archive, int i) {
    const auto block = WalkVoice(i);
    Lineage lineage;
    lineage.origin = VoiceOrigin::Random;
    return archive.Record(block.data(), block.size(), lineage, "walk.mtr", 1);
}

int Walk(const char* path, int paceMs) {
    archive::Archive archive(path);
    if (!archive.Ok()) {
        std::printf("error %s\n", archive.Error().c_str());
        return 2;
    }
    for (int i = 0;; ++i) {
        RecordWalkVoice(archive, i);
        std::printf("queued %d\n", i);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(paceMs));
    }
}

// Prints "opened", then "failed N" once writing has failed (N: the calls of the error callback
// so far), "recorded-after-failure R" (how many later Record calls queued anything), "calls C"
// (the callback's calls at the end), and "readable F" (what Find still finds).
int Fill(const char* path) {
    std::atomic<int> calls{0};
    {
        archive::Archive archive(path);
        if (!archive.Ok()) {
            std::printf("error %s\n", archive.Error().c_str());
            return 2;
        }
        archive.OnError([&](const std::string&) { ++calls; });
        std::printf("opened\n");
        int i = 0;
        for (; i < 200000 && calls == 0; ++i) {
            RecordWalkVoice(archive, i);
            if (i % 50 == 49)
                archive.Flush();
        }
        archive.Flush();
        std::printf("failed %d after %d\n%s\n", calls.load(), i, archive.Error().c_str());
        int recorded = 0;
        for (int k = 0; k < 100; ++k)
            recorded += RecordWalkVoice(archive, 300000 + k);
        archive.Flush();
        std::printf("recorded-after-failure %d\n", recorded);
        std::printf("readable %zu\n", archive.Find({}).size());
    }
    std::printf("calls %d\n", calls.load());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "walk") == 0)
        return Walk(argv[2], std::atoi(argv[3]));
    if (argc >= 3 && std::strcmp(argv[1], "fill") == 0) {
        if (argc >= 4) {
            // Writing past the limit fails with EFBIG instead of killing the process.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlim_t limit = std::strtoull(argv[3], nullptr, 10);
            const rlimit size{limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &size) != 0) {
                std::perror("setrlimit");
                return 3;
            }
        }
        return Fill(argv[2]);
    }
    std::fprintf(stderr, "usage: archive_record_walk walk FILE PACE_MS | fill FILE [LIMIT]\n");
    return 1;
}
