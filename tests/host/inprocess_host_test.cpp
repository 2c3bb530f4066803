// The in-process host's own pieces, which the headless renderer relies on as much as the tests.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "inprocess_host/host_handles.h"
#include "inprocess_host/host_image.h"
#include "inprocess_host/parameter_store.h"

namespace curlweave::inprocess {
namespace {

TEST(HostImage, PixelsRoundTripAtEachFormatsFullScale) {
    struct Case {
        PF_PixelFormat format;
        int32_t bytes;
    };
    // A format the host does not know is held as 8-bit pixels, as the effect reads it; its rows
    // were once sized with 0 bytes per pixel, and setPixel wrote past them.
    for (const Case c : {Case{PF_PixelFormat_ARGB32, 4}, Case{PF_PixelFormat_ARGB64, 8},
                         Case{PF_PixelFormat_ARGB128, 16}, Case{PF_PixelFormat_INVALID, 4}, Case{99, 4}}) {
        SCOPED_TRACE(c.format);
        // With 12 bytes of padding an ARGB32 row is 5 * 4 + 12 = 32 bytes and three rows take 96;
        // for ARGB128 the row is 92 bytes and the image 276.
        HostImage image = HostImage::make(5, 3, c.format, 12);
        EXPECT_EQ(image.rowBytes, 5 * c.bytes + 12);
        EXPECT_EQ(image.pixels.size(), static_cast<size_t>(image.rowBytes) * 3);
        // The last pixel of the last row lies closest to the end of the buffer, so a row sized too
        // small for its format shows up here first.
        image.setPixel(4, 2, {1.0f, 0.0f, 0.5f, 2.0f});  // out of range clamps to 1
        const auto p = image.pixel(4, 2);
        EXPECT_EQ(p[0], 1.0f);
        EXPECT_EQ(p[1], 0.0f);
        EXPECT_NEAR(p[2], 0.5f, 1.0f / 255.0f);  // 8 bits: 128 / 255
        EXPECT_EQ(p[3], 1.0f);
        // x equals the width, so the position falls in the row's padding or beyond. The zero read
        // back afterwards also relies on a new image starting out cleared.
        image.setPixel(5, 0, {1, 1, 1, 1});  // outside: ignored
        EXPECT_EQ(image.pixel(0, 0)[0], 0.0f);
    }
    // 16-bit full scale is 32768, not 65535.
    HostImage deep = HostImage::make(1, 1, PF_PixelFormat_ARGB64);
    deep.setPixel(0, 0, {1, 1, 1, 1});
    uint16_t alpha;
    // The storage is plain bytes, so the 16-bit value is copied out instead of read through a cast
    // pointer. Alpha comes first in an ARGB pixel, which puts it at offset 0.
    std::memcpy(&alpha, deep.pixels.data(), sizeof alpha);
    EXPECT_EQ(alpha, 32768);
}

TEST(HostImage, RowsBeyondTheStrideAreRefused) {
    // 2^28 pixels of 16 bytes make 2^32, which a 32-bit row size would wrap to 0. A height of 0
    // keeps the test from asking for real memory.
    EXPECT_THROW(HostImage::make(int32_t{1} << 28, 0, PF_PixelFormat_ARGB128), std::length_error);
    // Here the padding alone is the largest int32_t, and the 4 bytes of the single pixel push the
    // sum over it.
    EXPECT_THROW(HostImage::make(1, 0, PF_PixelFormat_ARGB32, 2147483647), std::length_error);
    // 2^26 * 16 = 2^30 still fits, so a large row as such is not refused.
    EXPECT_EQ(HostImage::make(int32_t{1} << 26, 0, PF_PixelFormat_ARGB128).rowBytes, int32_t{1} << 30);
}

TEST(HostHandleSuite, UnknownHandlesAreRefusedNotTouched) {
    HostHandleSuite handles;
    const PF_HandleSuite2* s = handles.suite();
    // An address the suite never handed out. Reading through it would most likely crash, so the
    // suite has to recognise handles without dereferencing them.
    const auto foreign = reinterpret_cast<PF_Handle>(uintptr_t{0x40});
    EXPECT_EQ(s->host_lock_handle(s, foreign), nullptr);
    EXPECT_EQ(s->host_get_handle_size(s, foreign), 0u);
    s->host_unlock_handle(s, foreign);
    s->host_dispose_handle(s, foreign);
    // Lock, size, unlock and dispose each counted once.
    EXPECT_EQ(handles.unknownHandleCalls(), 4);

    const PF_Handle h = s->host_new_handle(s, 8);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(s->host_get_handle_size(s, h), 8u);
    void* bytes = s->host_lock_handle(s, h);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(handles.outstandingLocks(), 1);
    s->host_unlock_handle(s, h);
    EXPECT_EQ(handles.outstandingLocks(), 0);
    s->host_unlock_handle(s, h);  // one unlock too many is noticed
    EXPECT_EQ(handles.unknownHandleCalls(), 5);
    s->host_dispose_handle(s, h);
    EXPECT_EQ(handles.liveCount(), 0u);
}

TEST(ParameterStore, ValuesHoldFromTheirKeyframeOn) {
    ParameterStore store;
    PF_ParamDef slider{};
    slider.param_type = PF_Param_FLOAT_SLIDER;
    slider.u.fs_d.value = 1.5;
    ASSERT_EQ(store.add(-1, slider), PF_Err_NONE);
    PF_ParamDef popup{};
    popup.param_type = PF_Param_POPUP;
    popup.u.pd.value = 1;
    popup.u.pd.names = "a|b";
    ASSERT_EQ(store.add(-1, popup), PF_Err_NONE);
    // Index 0 is taken before anything is added, so the slider is parameter 1 and the popup
    // parameter 2.
    EXPECT_EQ(store.count(), 3);

    store.setValueAt(1, 10, 4.0);
    store.setValueAt(1, 20, 8.0);
    store.setValue(2, 2.4);  // a popup takes the nearest item number
    PF_ParamDef out{};
    // Before the first key at 10 the added value 1.5 holds; 19 still reads the key at 10, and 25
    // the one at 20. Nothing is interpolated.
    const std::pair<int32_t, double> expected[] = {{0, 1.5}, {9, 1.5}, {10, 4.0}, {19, 4.0}, {25, 8.0}};
    for (const auto& [time, value] : expected) {
        ASSERT_EQ(store.checkout(1, time, out), PF_Err_NONE);
        EXPECT_EQ(out.u.fs_d.value, value) << time;
        store.checkin(out);
    }
    ASSERT_EQ(store.checkout(2, 0, out), PF_Err_NONE);
    EXPECT_EQ(out.u.pd.value, 2);
    EXPECT_STREQ(out.u.pd.names, "a|b");
    store.checkin(out);
    EXPECT_EQ(store.outstandingCheckouts(), 0);

    // A checkout that returns an error hands nothing out, so no checkin follows and the
    // outstanding count stays at 0. Index 7 lies past the three parameters.
    store.failCheckout(1, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(store.checkout(1, 0, out), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(store.checkout(7, 0, out), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(store.outstandingCheckouts(), 0);
}

}  // namespace
}  // namespace curlweave::inprocess
