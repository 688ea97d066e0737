// The progress meter: its two 16-bit words, the immediate repaint on every
// change, the arithmetic of the filled part and of the text position, and
// the two halves of a paint in swapped colours.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_buffers.h"
#include "extract/input_reader.h"
#include "extract/output_stage.h"
#include "extract/paths.h"
#include "inflate/inflate.h"
#include "platform/host/host_control.h"
#include "resources/resource_store.h"
#include "base/fatal.h"
#include "base/sfx_state.h"
#include "ui/meter.h"

namespace {

struct WidthCase {
    LONG width;
    WORD position, range;
    LONG filled;
};

const WidthCase kWidths[] = {
    {200, 0, 100, 0},
    {200, 50, 100, 100},
    {200, 100, 100, 200},  // a full bar
    {200, 150, 100, 300},  // past the range: past the client area, clipped by the paint
    {200, 1, 3, 66},       // rounded down
    {200, 7, 0, 0},        // range 0: an empty bar, no division
    {0, 50, 100, 0},
    {436, 65535, 65535, 436},  // the largest words do not wrap
    {436, 65535, 1, 436 * 65535},
};

TEST(MeterArithmetic, FilledWidth) {
    for (const WidthCase &c : kWidths)
        EXPECT_EQ(MeterFilledWidth(c.width, c.position, c.range), c.filled)
            << c.width << " * " << c.position << " / " << c.range;
}

TEST(MeterArithmetic, TextTopIsAQuarterRoundedDown) {
    const struct {
        LONG height, textHeight, top;
    } cases[] = {
        {24, 13, 2}, {17, 13, 1}, {13, 13, 0}, {12, 13, -1}, {10, 13, -1}, {9, 13, -1}, {8, 13, -2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MeterTextTop(c.height, c.textHeight), c.top) << c.height << " - " << c.textHeight;
}

class MeterTest : public sfxtest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        if (HasFatalFailure()) return;
        meter_ = host::CreateMainWindow();
        host::SetWindowProc(meter_, MeterWindowProc);
    }

    LRESULT Send(UINT msg, WPARAM wParam = 0) { return SendMessageA(meter_, msg, wParam, 0); }

    HWND meter_ = 0;
};

TEST_F(MeterTest, RegisteredClass) {
    RegisterMeterClass(reinterpret_cast<HINSTANCE>(0x400000));
    auto registered = host::EventsNamed("RegisterClassA");
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0].text, "Meter");
}

TEST_F(MeterTest, WordsAreSixteenBitsAndEveryChangeRepaints) {
    EXPECT_EQ(Send(WM_CREATE), 0);
    EXPECT_EQ(Send(MM_GETRANGE), 100);
    EXPECT_EQ(Send(MM_GETPOS), 50);

    host::ClearEvents();
    EXPECT_EQ(Send(MM_SETRANGE, 0x12345), 0);
    EXPECT_EQ(Send(MM_SETPOS, 0x1FFFF), 0);
    EXPECT_EQ(Send(MM_GETRANGE), 0x2345);
    EXPECT_EQ(Send(MM_GETPOS), 0xFFFF);
    // Each set invalidates without erasing and repaints at once.
    auto invalidated = host::EventsNamed("InvalidateRect");
    ASSERT_EQ(invalidated.size(), 2u);
    for (const host::Event &e : invalidated) {
        EXPECT_EQ(e.window, meter_);
        EXPECT_EQ(e.wParam, WPARAM(FALSE));
    }
    EXPECT_EQ(host::CountEvents("UpdateWindow"), 2);

    EXPECT_EQ(Send(WM_GETDLGCODE), LRESULT(DLGC_STATIC));
}

// What a paint drew: each text call with the colours in force at that moment.
struct Drawn {
    COLORREF text, background;
    LONG x, y;
    UINT options;
    std::string what;
};

std::vector<Drawn> Paint(HWND meter) {
    host::ClearEvents();
    SendMessageA(meter, WM_PAINT, 0, 0);
    std::vector<Drawn> drawn;
    COLORREF text = 0, background = 0;
    for (const host::Event &e : host::Events()) {
        if (e.what == "SetTextColor") text = COLORREF(e.wParam);
        if (e.what == "SetBkColor") background = COLORREF(e.wParam);
        if (e.what == "ExtTextOutA")
            drawn.push_back({text, background, LONG(e.wParam), LONG(e.lParam), e.message, e.text});
    }
    return drawn;
}

TEST_F(MeterTest, PaintDrawsTwoHalvesInSwappedColoursWithTheEntryName) {
    std::strcpy(sfx.displayPath, "C:\\OUT\\DOCS\\README.TXT");
    Send(MM_SETRANGE, 100);
    Send(MM_SETPOS, 40);
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    const COLORREF highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
    RECT client;
    GetClientRect(meter_, &client);
    SIZE x;
    GetTextExtentPoint32A(0, "X", 1, &x);

    std::vector<Drawn> drawn = Paint(meter_);
    ASSERT_EQ(drawn.size(), 2u);
    for (const Drawn &d : drawn) {
        EXPECT_EQ(d.what, "Unzipping README.TXT");
        EXPECT_EQ(d.options, UINT(ETO_OPAQUE | ETO_CLIPPED));
        EXPECT_EQ(d.x, client.right / 2);
        EXPECT_EQ(d.y, MeterTextTop(client.bottom, x.cy));
    }
    EXPECT_EQ(drawn[0].text, highlightText);
    EXPECT_EQ(drawn[0].background, highlight);
    EXPECT_EQ(drawn[1].text, highlight);
    EXPECT_EQ(drawn[1].background, highlightText);

    // The meter's own font: 6 points at the display's resolution in the
    // system code page's character set, made and deleted around each paint.
    auto fonts = host::EventsNamed("CreateFontIndirectA");
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0].lParam, LPARAM(-8));
    EXPECT_EQ(fonts[0].wParam, WPARAM(DEFAULT_CHARSET));
    EXPECT_EQ(fonts[0].text, "MS Sans Serif");
    EXPECT_EQ(host::CountEvents("DeleteObject"), 1);
    EXPECT_EQ(host::CountEvents("BeginPaint"), 1);
    EXPECT_EQ(host::CountEvents("EndPaint"), 1);
}

TEST_F(MeterTest, RangeZeroPaintsWithoutDividing) {
    std::strcpy(sfx.displayPath, "C:\\OUT\\A");
    Send(MM_SETRANGE, 0);
    Send(MM_SETPOS, 70);
    EXPECT_EQ(Paint(meter_).size(), 2u);
}

TEST_F(MeterTest, LongestEntryNameFitsTheText) {
    // A name without separators fills displayPath entirely.
    std::memset(sfx.displayPath, 'N', ENTRY_PATH_SIZE - 1);
    sfx.displayPath[ENTRY_PATH_SIZE - 1] = 0;
    std::vector<Drawn> drawn = Paint(meter_);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].what, std::string("Unzipping ") + BaseNameConst(sfx.displayPath));
    EXPECT_GT(drawn[0].what.size(), size_t(ENTRY_PATH_SIZE - 2));
}

}  // namespace
