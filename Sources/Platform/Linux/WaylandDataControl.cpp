#include "Platform/Linux/WaylandDataControl.h"

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kestrove::platform {

namespace {

// The two protocols are one protocol under two names: the same requests, events and arguments.
struct ExtProtocol {
    using Manager = ext_data_control_manager_v1;
    using Device = ext_data_control_device_v1;
    using Offer = ext_data_control_offer_v1;
    using DeviceListener = ext_data_control_device_v1_listener;
    using OfferListener = ext_data_control_offer_v1_listener;
    static constexpr const wl_interface* manager = &ext_data_control_manager_v1_interface;
    static Device* device(Manager* m, wl_seat* seat) {
        return ext_data_control_manager_v1_get_data_device(m, seat);
    }
    static int listen(Device* d, const DeviceListener* l, void* data) {
        return ext_data_control_device_v1_add_listener(d, l, data);
    }
    static int listen(Offer* o, const OfferListener* l, void* data) {
        return ext_data_control_offer_v1_add_listener(o, l, data);
    }
    static void receive(Offer* o, const char* type, int fd) {
        ext_data_control_offer_v1_receive(o, type, fd);
    }
    static void destroy(Offer* o) { ext_data_control_offer_v1_destroy(o); }
    static void destroy(Device* d) { ext_data_control_device_v1_destroy(d); }
    static void destroy(Manager* m) { ext_data_control_manager_v1_destroy(m); }
};

struct WlrProtocol {
    using Manager = zwlr_data_control_manager_v1;
    using Device = zwlr_data_control_device_v1;
    using Offer = zwlr_data_control_offer_v1;
    using DeviceListener = zwlr_data_control_device_v1_listener;
    using OfferListener = zwlr_data_control_offer_v1_listener;
    static constexpr const wl_interface* manager = &zwlr_data_control_manager_v1_interface;
    static Device* device(Manager* m, wl_seat* seat) {
        return zwlr_data_control_manager_v1_get_data_device(m, seat);
    }
    static int listen(Device* d, const DeviceListener* l, void* data) {
        return zwlr_data_control_device_v1_add_listener(d, l, data);
    }
    static int listen(Offer* o, const OfferListener* l, void* data) {
        return zwlr_data_control_offer_v1_add_listener(o, l, data);
    }
    static void receive(Offer* o, const char* type, int fd) {
        zwlr_data_control_offer_v1_receive(o, type, fd);
    }
    static void destroy(Offer* o) { zwlr_data_control_offer_v1_destroy(o); }
    static void destroy(Device* d) { zwlr_data_control_device_v1_destroy(d); }
    static void destroy(Manager* m) { zwlr_data_control_manager_v1_destroy(m); }
};

template <typename P> class DataControlOf final : public WaylandDataControl {
public:
    DataControlOf(wl_registry* registry, uint32_t name, wl_seat* seat) {
        // Version 1 of wlroots' protocol has no primary selection, which is not read here anyway.
        manager_ = static_cast<typename P::Manager*>(wl_registry_bind(registry, name, P::manager, 1));
        device_ = P::device(manager_, seat);
        P::listen(device_, &deviceListener, this);
    }
    ~DataControlOf() override {
        dropOffers();
        if (device_)
            P::destroy(device_);
        P::destroy(manager_);
    }

protected:
    void receive(void* offer, const char* type, int fd) override {
        P::receive(static_cast<typename P::Offer*>(offer), type, fd);
    }
    void destroyOffer(void* offer) override { P::destroy(static_cast<typename P::Offer*>(offer)); }

private:
    static DataControlOf* self(void* data) { return static_cast<DataControlOf*>(data); }
    static void dataOffer(void* data, typename P::Device*, typename P::Offer* offer) {
        P::listen(offer, &offerListener, data);
        self(data)->introduced(offer);
    }
    static void selection(void* data, typename P::Device*, typename P::Offer* offer) {
        self(data)->selected(offer);
    }
    static void finishedEvent(void* data, typename P::Device* device) {
        self(data)->finished();
        P::destroy(device);
        self(data)->device_ = nullptr;
    }
    static void primarySelection(void* data, typename P::Device*, typename P::Offer* offer) {
        self(data)->primarySelected(offer);
    }
    static void offerEvent(void* data, typename P::Offer* offer, const char* type) {
        self(data)->offersType(offer, type);
    }
    static constexpr
        typename P::DeviceListener deviceListener{dataOffer, selection, finishedEvent, primarySelection};
    static constexpr typename P::OfferListener offerListener{offerEvent};

    typename P::Manager* manager_ = nullptr;
    typename P::Device* device_ = nullptr; // touched on the dispatch thread only
};

} // namespace

int WaylandDataControl::preference(const char* interface) {
    if (std::strcmp(interface, ext_data_control_manager_v1_interface.name) == 0)
        return 2;
    if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
        return 1;
    return 0;
}

std::unique_ptr<WaylandDataControl>
WaylandDataControl::bind(wl_registry* registry, uint32_t name, const char* interface, wl_seat* seat) {
    switch (preference(interface)) {
    case 2:
        return std::make_unique<DataControlOf<ExtProtocol>>(registry, name, seat);
    case 1:
        return std::make_unique<DataControlOf<WlrProtocol>>(registry, name, seat);
    default:
        return nullptr;
    }
}

bool WaylandDataControl::active() const {
    std::lock_guard lock(mutex_);
    return !finished_;
}

std::string WaylandDataControl::bestTextType(const std::vector<std::string>& types) {
    for (const char* preferred :
         {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING", "TEXT"}) {
        if (std::find(types.begin(), types.end(), preferred) != types.end())
            return preferred;
    }
    for (const auto& type : types) {
        if (type.rfind("text/", 0) == 0)
            return type;
    }
    return {};
}

std::optional<std::string> WaylandDataControl::selectionText(wl_display* display,
                                                             std::chrono::milliseconds limit) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return std::nullopt;
    {
        std::lock_guard lock(mutex_);
        const auto offer = offers_.find(selection_);
        const std::string type = offer == offers_.end() ? std::string() : bestTextType(offer->second);
        if (finished_ || type.empty()) {
            ::close(pipe[0]);
            ::close(pipe[1]);
            return std::nullopt;
        }
        // Under the lock: the dispatch thread destroys offers under it too.
        receive(selection_, type.c_str(), pipe[1]);
    }
    ::close(pipe[1]); // the request carries a copy of it
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool complete = false;
    for (;;) {
        // Sent now: the dispatch thread sends only what it has to when it wakes.
        const bool unsent = wl_display_flush(display) < 0 && errno == EAGAIN;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd in{pipe[0], POLLIN, 0};
        const int ready = ::poll(&in, 1, unsent ? std::min<int>(10, int(left.count())) : int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        if (got == 0) {
            complete = true;
            break;
        }
        text.append(buffer, std::size_t(got));
        if (text.size() > Clipboard::maximumText)
            break;
    }
    ::close(pipe[0]);
    if (!complete)
        return std::nullopt;
    return text;
}

void WaylandDataControl::introduced(void* offer) {
    std::lock_guard lock(mutex_);
    offers_[offer];
}

void WaylandDataControl::offersType(void* offer, const char* type) {
    std::lock_guard lock(mutex_);
    if (auto it = offers_.find(offer); it != offers_.end() && type)
        it->second.emplace_back(type);
}

// An offer lives while it stands for the selection or the primary selection; the compositor
// introduces each one just before it names it either.
void WaylandDataControl::selected(void* offer) {
    std::lock_guard lock(mutex_);
    selection_ = offer;
    prune();
}

void WaylandDataControl::primarySelected(void* offer) {
    std::lock_guard lock(mutex_);
    primary_ = offer;
    prune();
}

void WaylandDataControl::prune() {
    for (auto it = offers_.begin(); it != offers_.end();) {
        if (it->first == selection_ || it->first == primary_) {
            ++it;
            continue;
        }
        destroyOffer(it->first);
        it = offers_.erase(it);
    }
}

void WaylandDataControl::finished() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    selection_ = primary_ = nullptr;
    for (auto& [offer, types] : offers_)
        destroyOffer(offer);
    offers_.clear();
}

void WaylandDataControl::dropOffers() {
    std::lock_guard lock(mutex_);
    selection_ = primary_ = nullptr;
    for (auto& [offer, types] : offers_)
        destroyOffer(offer);
    offers_.clear();
}

} // namespace kestrove::platform
