#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "ifc/core/services/Log.h"
#include "ifc/core/services/Messages.h"
#include "ifc/core/services/SystemChecks.h"
#include "tests/support/TestDoubles.h"

namespace fs = std::filesystem;

namespace {

class SystemChecks : public testing::Test {
protected:
    void SetUp() override { quietLevel = 0; }
    void TearDown() override { quietLevel = 0; }
    platform::ScriptedSystemResources resources;
    platform::ScriptedMessageBoxes boxes;
    platform::ScopedInstall installResources{&resources};
    platform::ScopedInstall installBoxes{&boxes};
};

constexpr uint64_t GiB = uint64_t(1) << 30;

std::string u8str(const char8_t* text) { return reinterpret_cast<const char*>(text); }

}  // namespace

TEST_F(SystemChecks, DiskCheckStopsBelowFiveWholeGiB) {
    resources.freeBytes = 5 * GiB - GiB / 100;  // 4.99 GiB
    EXPECT_EQ(FreeDiskSpaceGiB(L"/data/models"), 4);
    EXPECT_FALSE(CheckDiskSpace(L"/data/models"));
    EXPECT_EQ(quietLevel, 2);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, L"Logfile error");
    EXPECT_EQ(boxes.shown[0].text,
              L"Out of disk space. \nFree less then 5 GB in /data/models (5109 MB free). Parsing will be terminate.\n");
    EXPECT_EQ(resources.diskFolders.back(), "/data/models");

    quietLevel = 0;
    boxes.shown.clear();
    resources.freeBytes = 5 * GiB;
    EXPECT_TRUE(CheckDiskSpace(L"/data/models"));
    EXPECT_EQ(quietLevel, 0);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(SystemChecks, DiskQueryAsksTheGivenFolderOrTheCurrentOne) {
    FreeDiskSpaceGiB();
    EXPECT_EQ(resources.diskFolders.back(), ".");
    FreeDiskSpaceGiB(L"/m\u00F3j");
    EXPECT_EQ(resources.diskFolders.back(), "/m\xC3\xB3j");
}

TEST_F(SystemChecks, AFailedDiskQueryRaisesTheFileSystemError) {
    resources.diskOk = false;
    try {
        CheckDiskSpace(L"/gone");
        FAIL() << "no error raised";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), fs::path("/gone"));
        EXPECT_NE(std::string(error.what()).find("space"), std::string::npos);
    }
    EXPECT_EQ(quietLevel, 0);
}

TEST_F(SystemChecks, MemoryReportGoesToTheConsoleAndOneLogLine) {
    const fs::path folder = fs::temp_directory_path() / ("brevant_mem_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    Log* log = Log::Instance();
    log->CloseStream();
    log->flushAlways = false;  // a parse earlier in the process leaves it set
    log->muted = false;
    log->Open((folder / "m.ifc").wstring());

    resources.memory.totalPhysical = 8 * GiB;
    resources.memory.availablePhysical = 3 * GiB + 1024 * 1024 - 1;  // truncated to whole MiB
    resources.memory.totalPageFile = 10 * GiB;
    resources.memory.availablePageFile = 4 * GiB;
    resources.memory.totalVirtual = uint64_t(128) << 40;
    resources.memory.availableVirtual = uint64_t(127) << 40;
    testing::internal::CaptureStdout();
    ReportMemoryStatus();
    const std::string console = testing::internal::GetCapturedStdout();
    log->CloseStream();

    // The terminal's UTF-8.
    EXPECT_EQ(console.rfind(u8str(u8"Całkowita pamięć RAM: 8192 MB\n"), 0), 0u) << console;
    EXPECT_NE(console.find(u8str(u8"Dostępna pamięć RAM: 3072 MB\n")), std::string::npos);
    EXPECT_NE(console.find(u8str(u8"Dostępny adresowalny obszar pamięci: 133169152 MB\n")), std::string::npos);

    std::ifstream in(folder / "m_IFC_LOG.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Each figure on a line of its own.
    EXPECT_NE(text.str().find("Total virtual memory area: 10240 MB\r\nAvailable virtual memory area: 4096 MB\r\n"
                              "Physical memory access: 3072 MB\r\n"),
              std::string::npos)
        << text.str();
    fs::remove_all(folder);
}

TEST_F(SystemChecks, AFailedMemoryQueryIsReportedAndReturns) {
    resources.memoryOk = false;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    ReportMemoryStatus();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(err, u8str(u8"Błąd: nie można pobrać informacji o pamięci.\n"));
    EXPECT_EQ(resources.memoryCalls, 1);
}

TEST(LinuxDiskSpace, RealQueryOfTheTemporaryFolder) {
    EXPECT_GE(FreeDiskSpaceGiB(fs::temp_directory_path().wstring()), 0);
    EXPECT_THROW(FreeDiskSpaceGiB(L"/no/such/folder/anywhere"), fs::filesystem_error);
}
