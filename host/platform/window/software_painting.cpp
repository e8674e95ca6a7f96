#include "window/software_painting.h"

#include <cstdlib>

#include "system/glib_handle.h"

namespace orvel::platform {
namespace {

// The vendor lookup's list of vendor files; a name that exists nowhere
// leaves it with no vendor at all.
constexpr const char* vendor_files_variable = "__EGL_VENDOR_LIBRARY_FILENAMES";
constexpr const char* no_vendor = "/nonexistent/orvel-no-gl-vendor.json";

// Whether the machine has a GPU the engine could composite with: a DRM render
// node, which every GPU driver that renders for other processes provides.
bool has_render_node() {
    const auto devices = adopt(g_dir_open("/dev/dri", 0, nullptr));
    if (!devices) {
        return false;
    }
    while (const char* name = g_dir_read_name(devices.get())) {
        if (g_str_has_prefix(name, "renderD") != FALSE) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Without a GPU the engine's compositor runs on Mesa's software rasteriser:
// every layer is drawn through emulated GL, with shaders compiled while the
// page starts. On a machine without a render node, painting the page straight
// into shared memory on the CPU shows the first screen sooner and leaves the
// web process about 80 MiB smaller. With a GPU the engine keeps its default.
// So does a window under automation: in this engine version a driver's
// screenshot waits for the page's next paint, which a page at rest painted in
// software never makes, so any tool driving the window would hang on it.
bool paints_in_software(Automation automation) {
    return automation == Automation::refused && !has_render_node();
}

WithheldGlVendors::WithheldGlVendors(bool software) : m_withheld(software) {
    if (!m_withheld) {
        return;
    }
    if (const char* previous = g_getenv(vendor_files_variable)) {
        m_previous = previous;
    }
    g_setenv(vendor_files_variable, no_vendor, TRUE);
}

void WithheldGlVendors::restore() {
    if (!m_withheld) {
        return;
    }
    m_withheld = false;
    if (m_previous) {
        g_setenv(vendor_files_variable, m_previous->c_str(), TRUE);
    } else {
        g_unsetenv(vendor_files_variable);
    }
}

}  // namespace orvel::platform
