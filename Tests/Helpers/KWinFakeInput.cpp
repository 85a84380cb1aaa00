// Input for KWin tests through KWin's fake-input protocol, as the user's keyboard and pointer would
// give it. Arguments, done in order: "keys:29,56,24" presses the Linux key codes in order and
// releases them in reverse; "pointer:640,400" moves the pointer there. Exit status 0 when KWin took
// every request, 2 when it offers no fake input.
#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

org_kde_kwin_fake_input* fakeInput = nullptr;

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
        fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
    }
}
void globalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener{global, globalRemove};

std::vector<int> numbers(const std::string& list) {
    std::vector<int> values;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        values.push_back(std::atoi(item.c_str()));
    return values;
}

} // namespace

int main(int argc, char** argv) {
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return 1;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    if (wl_display_roundtrip(display) < 0)
        return 1;
    if (!fakeInput)
        return 2;
    org_kde_kwin_fake_input_authenticate(fakeInput, "Kestrove tests", "drive the session under test");
    constexpr uint32_t pressed = 1, released = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        if (step.rfind("keys:", 0) == 0) {
            const auto keys = numbers(step.substr(5));
            for (int key : keys)
                org_kde_kwin_fake_input_keyboard_key(fakeInput, uint32_t(key), pressed);
            for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
                org_kde_kwin_fake_input_keyboard_key(fakeInput, uint32_t(*key), released);
            }
        } else if (step.rfind("pointer:", 0) == 0) {
            const auto place = numbers(step.substr(8));
            if (place.size() != 2)
                return 64;
            org_kde_kwin_fake_input_pointer_motion_absolute(
                fakeInput, wl_fixed_from_int(place[0]), wl_fixed_from_int(place[1]));
        } else {
            return 64;
        }
        if (wl_display_roundtrip(display) < 0)
            return 1;
    }
    org_kde_kwin_fake_input_destroy(fakeInput);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
