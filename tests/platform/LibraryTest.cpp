#include "platform/Library.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

extern char** environ;

namespace {

using AnswerFn = int (*)();

constexpr const char* kBeside = "libqaxplatform_fixture.so";
constexpr const char* kElsewhere = "libqaxplatform_fixture_elsewhere.so";

TEST(LibraryLoading, BareNameLoadsFromProgramFolder)
{
    auto lib = platform::Library::load(kBeside);
    ASSERT_TRUE(lib.isLoaded()) << lib.error();
    EXPECT_EQ(lib.path(), platform::programFolder() / kBeside);
    const auto answer = lib.function<AnswerFn>("qaxFixtureAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(lib.symbol("noSuchSymbol"), nullptr);
    // The library knows its own folder from any of its addresses.
    EXPECT_EQ(platform::moduleFolder(reinterpret_cast<const void*>(answer)), platform::programFolder());
}

int inThisProgram()
{
    return 7;
}

TEST(LibraryLoading, ProgramPathNamesTheRunningProgram)
{
    EXPECT_EQ(platform::programPath(), platform::programFolder() / "platform_tests");
    // The main program is found however the loader names it.
    EXPECT_EQ(platform::modulePath(reinterpret_cast<const void*>(&inThisProgram)), platform::programPath());
}

TEST(LibraryLoading, LibraryInAnotherFolderIsNotFoundByBareName)
{
    auto lib = platform::Library::load(kElsewhere);
    EXPECT_FALSE(lib.isLoaded());
    EXPECT_FALSE(lib.error().empty());

    // Not even when it sits in the current directory.
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir(PLATFORM_FIXTURE_ELSEWHERE_DIR), 0);
    auto fromCwd = platform::Library::load(kElsewhere);
    ASSERT_EQ(::chdir(saved), 0);
    EXPECT_FALSE(fromCwd.isLoaded());

    // Named with its folder, it loads.
    auto explicitFolder = platform::Library::loadFrom(PLATFORM_FIXTURE_ELSEWHERE_DIR, kElsewhere);
    ASSERT_TRUE(explicitFolder.isLoaded()) << explicitFolder.error();
    EXPECT_EQ(explicitFolder.function<AnswerFn>("qaxFixtureAnswer")(), 7);
    EXPECT_EQ(platform::moduleFolder(explicitFolder.symbol("qaxFixtureAnswer")),
              std::filesystem::path(PLATFORM_FIXTURE_ELSEWHERE_DIR));
}

TEST(LibraryLoading, NamesWithFoldersAreRefused)
{
    for (const char* name : {"", "./libqaxplatform_fixture.so", "../bin/libqaxplatform_fixture.so", "/lib/libc.so.6"}) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_EQ(platform::loadLibrary(name, &error), nullptr);
        EXPECT_FALSE(error.empty());
    }
}

TEST(LibraryLoading, PlainFunctionsAndOwnership)
{
    std::string error;
    void* h = platform::loadLibrary(kBeside, &error);
    ASSERT_NE(h, nullptr) << error;
    EXPECT_NE(platform::librarySymbol(h, "qaxFixtureAnswer"), nullptr);
    platform::unloadLibrary(h);

    auto lib = platform::Library::load(kBeside);
    auto moved = std::move(lib);
    EXPECT_FALSE(lib.isLoaded()); // NOLINT(bugprone-use-after-move): the moved-from state is specified
    EXPECT_TRUE(moved.isLoaded());
    void* released = moved.release();
    EXPECT_FALSE(moved.isLoaded());
    platform::unloadLibrary(released);
}

TEST(LibraryLoading, SharedLibraryFileNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Ulva.DLL", "libUlva.so"},
        {"Nostrel.dll", "libNostrel.so"},
        {"Tarvel", "libTarvel.so"},
        {"libFennix.so", "libFennix.so"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(platform::sharedLibraryFileName(in), out) << in;
    }
}

// Runs in a child started with LD_LIBRARY_PATH naming the other folder (the dynamic linker reads the
// variable only at start-up, so it cannot be set from inside the test).
TEST(LibraryLoading, SearchPathChild)
{
    if (std::getenv("QAX_PLATFORM_SEARCH_PATH_CHILD") == nullptr) {
        GTEST_SKIP() << "runs only as the child of SearchPathIsIgnored";
    }
    // The search path does reach the library...
    void* viaSearchPath = ::dlopen(kElsewhere, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(viaSearchPath, nullptr);
    ::dlclose(viaSearchPath);
    // ...but loading by bare name does not use it.
    EXPECT_EQ(platform::loadLibrary(kElsewhere), nullptr);
}

TEST(LibraryLoading, SearchPathIsIgnored)
{
    const std::string exe = (platform::programFolder() / "platform_tests").string();
    std::vector<std::string> env = {"LD_LIBRARY_PATH=" PLATFORM_FIXTURE_ELSEWHERE_DIR,
                                    "QAX_PLATFORM_SEARCH_PATH_CHILD=1"};
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string_view(*e).rfind("LD_LIBRARY_PATH=", 0) != 0) {
            env.emplace_back(*e);
        }
    }
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=LibraryLoading.SearchPathChild";
    char* argv[] = {const_cast<char*>(exe.c_str()), filter.data(), nullptr};
    // The child's report goes to a file, so a child that skipped (or ran nothing) is told from one that passed.
    char report[] = "/tmp/qax-library-child-XXXXXX";
    const int reportFd = ::mkstemp(report);
    ASSERT_GE(reportFd, 0);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, reportFd, STDOUT_FILENO);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(reportFd);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::ifstream in(report);
    const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(report);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_NE(output.find("[       OK ] LibraryLoading.SearchPathChild"), std::string::npos) << output;
}

} // namespace
