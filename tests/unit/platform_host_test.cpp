/*
 * platform_host_test.cpp -- the parts of the host platform emulation that
 * other tests take on trust: text formatting, path resolution, files by
 * handle and their failure hooks, date conversion, the scripted user, and
 * the recovery point as the tests arm it.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "base/fatal.h"
#include "platform/host/host_control.h"
#include "support/run_armed.h"

class HostPlatformTest : public ::testing::Test {
protected:
    void SetUp() override { host::Reset(); }
};

TEST_F(HostPlatformTest, WsprintfFormatsLikeTheSystemAndCutsAt1024) {
    char out[1100];
    struct {
        std::string got, want;
    } cases[] = {
        {(wsprintfA(out, "%s|%d|%u|%x|%X", "ab", -5, 7u, 255u, 255u), out), "ab|-5|7|ff|FF"},
        {(wsprintfA(out, "%08lx %lu %ld %c%%", DWORD(0xBEEF), DWORD(42), LONG(-3), 'Q'), out), "0000beef 42 -3 Q%"},
        {(wsprintfA(out, "[%5d][%-5d][%05d][%3s][%.2s]", 42, 42, -42, "a", "abc"), out),
         "[   42][42   ][-0042][  a][ab]"},
        {(wsprintfA(out, " <%d>", 14), out), " <14>"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.got, c.want);
    std::string longText(1500, 'x');
    EXPECT_EQ(wsprintfA(out, "%s", longText.c_str()), 1023);
    EXPECT_EQ(std::string(out).size(), 1023u);
}

TEST_F(HostPlatformTest, PathsResolveAsWindowsResolvesThem) {
    host::MakeFolders("C:\\WORK");
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\WORK"));
    struct {
        const char *path;
        const char *canonical; /* 0: not resolvable */
    } cases[] = {
        {"C:\\OUT\\a.txt", "C:\\OUT\\a.txt"},
        {"c:/OUT//a.txt", "C:\\OUT\\a.txt"},
        {"a.txt", "C:\\WORK\\a.txt"},
        {"C:a.txt", "C:\\WORK\\a.txt"},
        {"D:a.txt", "D:\\a.txt"},
        {"\\a.txt", "C:\\a.txt"},
        {"C:\\..\\..\\x", "C:\\x"},
        {"C:\\OUT\\...\\x", "C:\\x"},
        {"C:\\OUT\\. .\\x", "C:\\x"},
        {"C:\\OUT\\a.. \\x", "C:\\OUT\\a\\x"},
        {"C:\\OUT\\.\\x", "C:\\OUT\\x"},
        {"\\\\srv\\share\\..\\x", "\\\\srv\\share\\x"},
        {"\\\\srv", 0},
        {"", 0},
    };
    for (const auto &c : cases) {
        std::string canonical;
        bool ok = host::ResolvePath(c.path, &canonical, 0);
        EXPECT_EQ(ok, c.canonical != 0) << c.path;
        if (ok && c.canonical) EXPECT_EQ(canonical, c.canonical) << c.path;
    }
    EXPECT_EQ(host::HostPath("\\\\srv\\share\\x"), host::Root() + "/UNC/srv/share/x");
}

TEST_F(HostPlatformTest, FilesByHandleAndTheirFailureHooks) {
    host::MakeFolders("C:\\OUT");
    EXPECT_EQ(_lcreat("C:\\OUT", 0), HFILE_ERROR);         /* a folder */
    EXPECT_EQ(_lcreat("C:\\NONE\\a.txt", 0), HFILE_ERROR); /* no parent */
    EXPECT_EQ(_lopen("C:\\OUT", OF_READ), HFILE_ERROR);
    HFILE f = _lcreat("C:\\OUT\\a.txt", 0);
    ASSERT_NE(f, HFILE_ERROR);
    EXPECT_NE(f, 0);
    host::SetDiskFull(5);
    EXPECT_EQ(_lwrite(f, "abc", 3), 3u);
    EXPECT_EQ(_lwrite(f, "defg", 4), 2u); /* falls short */
    EXPECT_EQ(_lwrite(f, "h", 1), 0u);
    EXPECT_EQ(_llseek(f, 0, FILE_CURRENT), 5);
    EXPECT_EQ(_llseek(f, -10, FILE_CURRENT), HFILE_ERROR);
    EXPECT_EQ(_lclose(f), 0);
    EXPECT_EQ(host::ReadFile("C:\\OUT\\a.txt"), "abcde");
    host::SetDiskFull(0, true);
    f = _lopen("C:\\OUT\\a.txt", OF_READWRITE);
    EXPECT_EQ(_lwrite(f, "x", 1), (UINT)HFILE_ERROR);
    char buffer[8];
    EXPECT_EQ(_lread(f, buffer, 8), 5u);
    EXPECT_EQ(_lread(f, buffer, 8), 0u);
    _lclose(f);
    EXPECT_EQ(_lread(f, buffer, 8), (UINT)HFILE_ERROR); /* closed */
    host::ForbidCreate("C:/OUT//b.txt");
    EXPECT_EQ(_lcreat("C:\\OUT\\b.txt", 0), HFILE_ERROR);
    EXPECT_EQ(host::OpenHandles(), 0);
}

TEST_F(HostPlatformTest, SystemTimesThatNameNoMomentAreRefused) {
    FILETIME ft;
    struct {
        SYSTEMTIME st;
        BOOL ok;
    } cases[] = {
        {{2010, 4, 0, 30, 0, 0, 0, 0}, TRUE},     {{2010, 4, 0, 31, 0, 0, 0, 0}, FALSE},
        {{2000, 2, 0, 29, 0, 0, 0, 0}, TRUE},     {{2001, 2, 0, 29, 0, 0, 0, 0}, FALSE},
        {{2000, 0, 0, 1, 0, 0, 0, 0}, FALSE},     {{2000, 13, 0, 1, 0, 0, 0, 0}, FALSE},
        {{2000, 1, 0, 0, 0, 0, 0, 0}, FALSE},     {{2000, 1, 0, 1, 24, 0, 0, 0}, FALSE},
        {{2000, 1, 0, 1, 23, 59, 59, 999}, TRUE}, {{2000, 1, 0, 1, 0, 60, 0, 0}, FALSE},
        {{2000, 1, 0, 1, 0, 0, 60, 0}, FALSE},    {{1600, 12, 0, 31, 0, 0, 0, 0}, FALSE},
    };
    for (const auto &c : cases) EXPECT_EQ(SystemTimeToFileTime(&c.st, &ft), c.ok) << c.st.wYear << "-" << c.st.wMonth;
    /* 1980-01-01 00:00:00 is 119600064000000000 ticks after 1601. */
    SYSTEMTIME start = {1980, 1, 2, 1, 0, 0, 0, 0};
    ASSERT_TRUE(SystemTimeToFileTime(&start, &ft));
    EXPECT_EQ((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, 119600064000000000ull);
}

/* KERNEL32 is found by its module name and offers the zone call unless a
 * test takes it away; the call refuses an explicit zone (the program never
 * passes one) and a time that names no moment. */
TEST_F(HostPlatformTest, TheZoneCallIsLookedUpInKernel32) {
    typedef BOOL (*ToUtc)(const TIME_ZONE_INFORMATION *, const SYSTEMTIME *, SYSTEMTIME *);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    ASSERT_NE(kernel, (HMODULE)0);
    ToUtc toUtc = (ToUtc)(void *)GetProcAddress(kernel, "TzSpecificLocalTimeToSystemTime");
    ASSERT_NE(toUtc, (ToUtc)0);
    host::SetTimeZone("CET-1CEST,M3.5.0,M10.5.0/3", 1579046400);
    SYSTEMTIME local = {2020, 7, 0, 10, 12, 0, 0, 0}, utc = {};
    ASSERT_TRUE(toUtc(0, &local, &utc));
    EXPECT_EQ(utc.wHour, 10);
    SYSTEMTIME noDay = {2020, 2, 0, 30, 12, 0, 0, 0};
    EXPECT_FALSE(toUtc(0, &noDay, &utc));
    EXPECT_FALSE(toUtc((const TIME_ZONE_INFORMATION *)&local, &local, &utc));
    host::DropZoneCall();
    EXPECT_EQ(GetProcAddress(kernel, "TzSpecificLocalTimeToSystemTime"), (FARPROC)0);
    EXPECT_EQ(GetProcAddress(kernel, "SetDllDirectoryA"), (FARPROC)0);
}

TEST_F(HostPlatformTest, DrivesVolumesAndCodePage) {
    EXPECT_EQ(GetDriveTypeA("C:\\"), (UINT)DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeA("Q:\\"), (UINT)DRIVE_NO_ROOT_DIR);
    host::AddDrive('A', DRIVE_REMOVABLE);
    host::SetVolumeLabel('A', "PKBACK# 001");
    char label[32];
    ASSERT_TRUE(GetVolumeInformationA("A:\\", label, sizeof label, 0, 0, 0, 0, 0));
    EXPECT_STREQ(label, "PKBACK# 001");
    EXPECT_EQ(GetDriveTypeA("A:\\"), (UINT)DRIVE_REMOVABLE);
    host::FailVolume('A');
    EXPECT_FALSE(GetVolumeInformationA("A:\\", label, sizeof label, 0, 0, 0, 0, 0));
    const char text[] = "\x95\\x";
    EXPECT_EQ(CharNextA(text), text + 1);
    host::SetCodePage(932);
    EXPECT_EQ(GetACP(), 932u);
    EXPECT_EQ(CharNextA(text), text + 2);
    const char lone[] = "\x95";
    EXPECT_EQ(CharNextA(lone), lone + 1); /* a lead byte before the end steps one */
}

TEST_F(HostPlatformTest, MessageBoxesAreAnsweredFromTheScript) {
    host::QueueAnswers({IDNO, IDRETRY});
    EXPECT_EQ(MessageBoxA(0, "q1", "c", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxA(0, "q2", "c", MB_ABORTRETRYIGNORE), IDRETRY);
    EXPECT_EQ(MessageBoxA(0, "unscripted", "c", MB_YESNOCANCEL), IDCANCEL);
    host::OnMessageBox([](const host::MessageBoxRecord &b) { return b.text == "cb" ? IDIGNORE : 0; });
    EXPECT_EQ(MessageBoxA(0, "cb", "c", MB_ABORTRETRYIGNORE), IDIGNORE);
    ASSERT_EQ(host::Boxes().size(), 4u);
    EXPECT_EQ(host::UnscriptedBoxes(), 1);
    EXPECT_TRUE(host::Boxes()[2].unscripted);
}

// A raise lands in the innermost armed frame that still runs; once that frame
// has returned, the point is the one it found, and a raise with none armed
// by the test reaches main's guard, which names it and aborts (Reset, which
// clears the program's state, leaves the guard as the point).
TEST(TestRecoveryPoint, RaisesLandInLiveFramesOnly) {
    int inner = -1;
    int outer = sfxtest::RunArmed([&] {
        inner = sfxtest::RunArmed([] { RaiseFatal(FATAL_CANCEL); });
        EXPECT_EQ(sfxtest::RunArmed([] {}), 0);
        RaiseFatal(FATAL_ERROR);
    });
    EXPECT_EQ(inner, FATAL_CANCEL);
    EXPECT_EQ(outer, FATAL_ERROR);
    host::Reset();
    EXPECT_DEATH(RaiseFatal(FATAL_ERROR), "fatal exit \\(code 2\\) with no test frame armed to take it");
}
