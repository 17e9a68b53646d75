#pragma once
// A C++ container of the control, as a Windows program hosts it: Wine's ATL
// (atl.dll, loaded at run time: MinGW ships no ATL headers) makes the site
// and activates the control in a window of ours.
#include <windows.h>
#include <ole2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vexa::test {

// The built ocx as Windows names it, from VEXA_OCX (a path of the build
// machine is one of Wine's drive Z:); empty when VEXA_OCX is not set.
std::string OcxPath();

// Loads the ocx that VEXA_OCX names, registers it and ATL's host window
// class; unregisters it again.
class OcxRegistration {
public:
    OcxRegistration();
    ~OcxRegistration();
    OcxRegistration(const OcxRegistration&) = delete;
    OcxRegistration& operator=(const OcxRegistration&) = delete;
    // Empty when all went well, else what failed.
    const std::string& Error() const { return error_; }
    // The control by ProgID in `host`, hosted by ATL: the control's IUnknown,
    // AddRef'ed, or null.
    IUnknown* CreateIn(HWND host, const wchar_t* progId);

private:
    HMODULE ocx_ = nullptr;
    HMODULE atl_ = nullptr;
    bool registered_ = false;
    std::string error_;
};

// Hosts `control` (any object with the OLE control interfaces) in `host`
// through ATL's AtlAxAttachControl, with no registration; empty on success,
// else what failed.
std::string AttachControl(IUnknown* control, HWND host);

// A visible top-level window to host the control in, `width` × `height`
// pixels of client area at (x, y).
HWND CreateHostWindow(int x, int y, int width, int height);

// A 32-bit top-down bitmap selected into a memory DC.
class Canvas {
public:
    Canvas(int width, int height, uint32_t fill);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    HDC Dc() const { return dc_; }
    uint32_t At(int x, int y) const;  // 0xRRGGBB
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    int width_;
    int height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    uint32_t* bits_ = nullptr;
};

// What is wrong with the control's picture in `pixel(x, y)` (0xRRGGBB) over a
// `width` × `height` area: empty when it is the white background with the
// inscribed ellipse's black outline.
template <class Pixel>
std::string CheckControlPicture(int width, int height, Pixel pixel) {
    constexpr uint32_t kWhite = 0xFFFFFF;
    constexpr uint32_t kBlack = 0x000000;
    std::string wrong;
    auto expect = [&](int x, int y, uint32_t colour, const char* what) {
        if (pixel(x, y) != colour) {
            wrong += std::string(what) + " at (" + std::to_string(x) + "," + std::to_string(y) + ") is " +
                     std::to_string(pixel(x, y)) + "; ";
        }
    };
    // The corners lie outside the ellipse, the centre inside: white.
    expect(1, 1, kWhite, "corner");
    expect(width - 2, 1, kWhite, "corner");
    expect(1, height - 2, kWhite, "corner");
    expect(width - 2, height - 2, kWhite, "corner");
    expect(width / 2, height / 2, kWhite, "centre");
    // The outline touches the middle of each side.
    auto dark = [&](int x0, int y0, int dx, int dy, const char* side) {
        for (int i = 0; i < 4; ++i) {
            if (pixel(x0 + i * dx, y0 + i * dy) == kBlack) return;
        }
        wrong += std::string("no outline at the ") + side + "; ";
    };
    dark(width / 2, 0, 0, 1, "top");
    dark(width / 2, height - 1, 0, -1, "bottom");
    dark(0, height / 2, 1, 0, "left");
    dark(width - 1, height / 2, -1, 0, "right");
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t c = pixel(x, y);
            if (c != kWhite && c != kBlack) {
                return wrong + "colour " + std::to_string(c) + " at (" + std::to_string(x) + "," +
                       std::to_string(y) + ")";
            }
        }
    }
    return wrong;
}

}  // namespace vexa::test
