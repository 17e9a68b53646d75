/*
 * Hosts an OLE control in a plain window through ATL's exported functions, and gives tests a
 * bitmap whose pixels they can read back. One route registers the ocx, after which CreateIn makes
 * the control from its ProgID; the other, AttachControl, takes an existing object and needs no
 * registration. Both share the one atl.dll handle that Atl() obtains, and both report failure as
 * text, with any HRESULT in hex. COM must be initialised by the caller, since nothing here does
 * it.
 */
#include "tests/windows/OleContainer.h"

#include <cstdlib>

namespace vexa::test {
namespace {

// atl.dll's exports; MinGW has no ATL headers to declare them.
using AtlAxWinInitFn = BOOL(WINAPI*)();
using AtlAxCreateControlFn = HRESULT(WINAPI*)(LPCOLESTR name, HWND host, IStream* stream, IUnknown** container);
using AtlAxGetControlFn = HRESULT(WINAPI*)(HWND host, IUnknown** control);
using AtlAxAttachControlFn = HRESULT(WINAPI*)(IUnknown* control, HWND host, IUnknown** container);
using RegisterFn = HRESULT(STDAPICALLTYPE*)();

// Yields null when the export is absent, so callers test the result before calling it. The step
// through void* avoids GCC's warning about casting between unrelated function types.
template <class Fn>
Fn Export(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// atl.dll with its host window class registered, once for the process (a
// second AtlAxWinInit fails); null when either could not be had.
HMODULE Atl() {
    // The static keeps a failure as well as a success: after a null, later calls return null
    // without trying again.
    static const HMODULE atl = [] {
        const HMODULE module = LoadLibraryA("atl.dll");
        const auto init = module ? Export<AtlAxWinInitFn>(module, "AtlAxWinInit") : nullptr;
        return init && init() ? module : nullptr;
    }();
    return atl;
}

std::string Hex(HRESULT r) {
    // Ten characters and the terminator fit, as in 0x80004001 for E_NOTIMPL.
    char text[16];
    wsprintfA(text, "0x%08lX", static_cast<unsigned long>(r));
    return text;
}

}  // namespace

std::string OcxPath() {
    const char* ocx = std::getenv("VEXA_OCX");
    if (!ocx || !*ocx) return {};
    // An absolute Unix path such as /out/a.ocx becomes Z:/out/a.ocx; anything else passes
    // unchanged.
    return ocx[0] == '/' ? std::string("Z:") + ocx : std::string(ocx);
}

OcxRegistration::OcxRegistration() {
    const std::string path = OcxPath();
    ocx_ = path.empty() ? nullptr : LoadLibraryA(path.c_str());
    if (!ocx_) {
        error_ = "cannot load the ocx that VEXA_OCX names: '" + path + "'";
        return;
    }
    const auto reg = Export<RegisterFn>(ocx_, "DllRegisterServer");
    const HRESULT r = reg ? reg() : E_NOTIMPL;
    // Stricter than FAILED: a success code such as S_FALSE also counts as an error here.
    if (r != S_OK) {
        error_ = "DllRegisterServer: " + Hex(r);
        return;
    }
    // Set before ATL is tried, so the destructor unregisters the ocx even if ATL fails.
    registered_ = true;
    atl_ = Atl();
    if (!atl_) error_ = "atl.dll or its AtlAxWinInit failed";
}

OcxRegistration::~OcxRegistration() {
    if (registered_) {
        if (const auto unreg = Export<RegisterFn>(ocx_, "DllUnregisterServer")) unreg();
    }
    // The ocx and ATL stay loaded: COM may hold their objects until it is uninitialised.
}

IUnknown* OcxRegistration::CreateIn(HWND host, const wchar_t* progId) {
    // Null after any constructor failure, and error_ then still holds that first message.
    if (!atl_) return nullptr;
    const auto create = Export<AtlAxCreateControlFn>(atl_, "AtlAxCreateControl");
    const auto get = Export<AtlAxGetControlFn>(atl_, "AtlAxGetControl");
    if (!create || !get) {
        error_ = "atl.dll lacks AtlAxCreateControl or AtlAxGetControl";
        return nullptr;
    }
    IUnknown* container = nullptr;
    HRESULT r = create(progId, host, nullptr, &container);
    if (FAILED(r)) {
        error_ = "AtlAxCreateControl: " + Hex(r);
        return nullptr;
    }
    // Only our own reference is dropped here; the control is fetched separately through its host
    // window.
    if (container) container->Release();
    IUnknown* control = nullptr;
    r = get(host, &control);
    if (FAILED(r) || !control) error_ = "AtlAxGetControl: " + Hex(r);
    // The caller owns this reference and must release it.
    return control;
}

std::string AttachControl(IUnknown* control, HWND host) {
    const HMODULE atl = Atl();
    const auto attach = atl ? Export<AtlAxAttachControlFn>(atl, "AtlAxAttachControl") : nullptr;
    if (!attach) return "atl.dll, its AtlAxWinInit or its AtlAxAttachControl failed";
    IUnknown* container = nullptr;
    const HRESULT r = attach(control, host, &container);
    if (container) container->Release();
    return FAILED(r) ? "AtlAxAttachControl: " + Hex(r) : std::string();
}

HWND CreateHostWindow(int x, int y, int width, int height) {
    static const wchar_t kClass[] = L"VexaTestHost";
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    wc.lpszClassName = kClass;
    RegisterClassExW(&wc);  // fails harmlessly the second time
    RECT frame{0, 0, width, height};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN | WS_VISIBLE;
    // Grows the client rectangle by the borders and caption; left and top turn negative, so the
    // window size is right - left by bottom - top.
    AdjustWindowRect(&frame, style, FALSE);
    return CreateWindowExW(0, kClass, L"VEXA container", style, x, y, frame.right - frame.left,
                           frame.bottom - frame.top, nullptr, nullptr, wc.hInstance, nullptr);
}

Canvas::Canvas(int width, int height, uint32_t fill) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<uint32_t*>(bits);
    // The previous bitmap is kept because the destructor must select it back: a bitmap still
    // selected into a DC can't be deleted.
    previous_ = SelectObject(dc_, bitmap_);
    for (int i = 0; bits_ && i < width * height; ++i) bits_[i] = fill;
}

Canvas::~Canvas() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
}

uint32_t Canvas::At(int x, int y) const {
    // GDI may batch drawing calls, so pending ones must finish before the bits are read directly.
    GdiFlush();
    // No real pixel can equal this value, as the mask below clears the top byte.
    if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0xFFFFFFFFu;
    // Rows of 32-bit pixels have no padding, so at width 100 the pixel (3, 2) is at index 203.
    return bits_[y * width_ + x] & 0xFFFFFFu;
}

}  // namespace vexa::test
