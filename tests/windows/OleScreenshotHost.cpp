// The control on a real screen: hosts it through ATL in a window, says on
// standard output where its window lies on the screen ("RECT x y width
// height"), and then reads one line from standard input, the name of a PPM
// file holding what the screen showed there, which it checks as the picture
// the control draws. Exit status 0 when it is, 1 otherwise. Run by
// ole_screenshot.sh, which takes the screenshot in between.
#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/windows/OleContainer.h"

namespace {

// A binary PPM ("P6", maxval 255) as 0xRRGGBB pixels; empty when it is not one.
std::vector<uint32_t> ReadPpm(const std::string& name, int* width, int* height) {
    std::ifstream in(name, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> *width >> *height >> maxval;
    in.get();
    if (!in || magic != "P6" || maxval != 255 || *width <= 0 || *height <= 0 || *width > 4096 || *height > 4096) {
        return {};
    }
    std::vector<uint32_t> pixels(static_cast<size_t>(*width) * static_cast<size_t>(*height));
    for (uint32_t& p : pixels) {
        unsigned char rgb[3];
        if (!in.read(reinterpret_cast<char*>(rgb), 3)) return {};
        p = (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
    }
    return pixels;
}

// Serves the window's messages until a line arrives on standard input.
std::string AwaitLine() {
    struct Reader {
        DWORD thread;
        std::string line;
    } reader{GetCurrentThreadId(), {}};
    const HANDLE worker = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* r = static_cast<Reader*>(p);
            char c;
            DWORD got = 0;
            while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) && got == 1 && c != '\n') {
                if (c != '\r') r->line += c;
            }
            PostThreadMessageW(r->thread, WM_QUIT, 0, 0);
            return 0;
        },
        &reader, 0, nullptr);
    if (!worker) return {};
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
    return reader.line;
}

}  // namespace

int main() {
    if (OleInitialize(nullptr) != S_OK) return 2;
    int status = 1;
    {
        vexa::test::OcxRegistration registration;
        const HWND host = vexa::test::CreateHostWindow(40, 40, 240, 120);
        IUnknown* control = registration.Error().empty() && host ? registration.CreateIn(host, L"VEXA32.VEXACtrl.1")
                                                                   : nullptr;
        HWND window = nullptr;
        IOleInPlaceObject* inPlace = nullptr;
        if (control && SUCCEEDED(control->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
            inPlace->GetWindow(&window);
            inPlace->Release();
        }
        RECT area{};
        if (!window || !GetWindowRect(window, &area)) {
            std::fprintf(stderr, "the control was not activated in place: %s\n", registration.Error().c_str());
        } else {
            UpdateWindow(host);
            UpdateWindow(window);
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            // Idle, the display driver hands the painted window to the X server.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
            std::printf("RECT %ld %ld %ld %ld\n", area.left, area.top, area.right - area.left, area.bottom - area.top);
            std::fflush(stdout);
            const std::string shot = AwaitLine();
            int width = 0, height = 0;
            const std::vector<uint32_t> pixels = ReadPpm(shot, &width, &height);
            if (pixels.empty()) {
                std::fprintf(stderr, "no picture in '%s'\n", shot.c_str());
            } else {
                const std::string wrong = vexa::test::CheckControlPicture(
                    width, height, [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; });
                if (wrong.empty()) status = 0;
                else std::fprintf(stderr, "the screen shows not the control's picture: %s\n", wrong.c_str());
            }
        }
        if (control) {
            IOleObject* object = nullptr;
            if (SUCCEEDED(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
                object->Close(OLECLOSE_NOSAVE);
                object->Release();
            }
            control->Release();
        }
        if (host) DestroyWindow(host);
    }
    OleUninitialize();
    return status;
}
