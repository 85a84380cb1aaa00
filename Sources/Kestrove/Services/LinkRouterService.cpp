/*
 * Takes an incoming web link from arrival to routing, then puts the desktop back as it was. On
 * arrival it records whether a window was visible, who sent the link and which application was in
 * front; the link then goes to the receiver, or waits in a single slot until drainPending runs. A
 * routed link ends in hideAfterRouting, which uses those recorded values, so they must be taken
 * before routing starts. Callbacks handed out by install hold a weak reference to the service and
 * do nothing once it is gone.
 */
#include "Kestrove/Services/LinkRouterService.h"

#include "Kestrove/Common/BackgroundTask.h"
#include "Kestrove/Services/LinkHandOverServer.h"
#include "Kestrove/Services/LinkPicker.h"

#include <unistd.h>

namespace kestrove {

namespace {

// Until the shell installs the panel there is nowhere to show a picker.
class NoPicker : public LinkPicker {
public:
    void show(const QUrl&,
              const QList<LinkTarget>&,
              const QMap<QString, QString>&,
              const std::optional<LinkTarget>&,
              const std::optional<RouteRule>&,
              std::function<void(const LinkTarget&)>) override {}
};

} // namespace

LinkRouterService::LinkRouterService() : LinkRouterService(Host{}) {}

LinkRouterService::LinkRouterService(Host host)
    : host_(std::move(host)), picker_(std::make_shared<NoPicker>()),
      self_(std::make_shared<LinkRouterService*>(this)) {}

// install() reads the hot key and activation functions once, so a host set after it does not
// change those registrations. The other members are read at each use.
void LinkRouterService::setHost(Host host) {
    host_ = std::move(host);
}

// The receiver counts only while `lifetime` is alive: the QPointer turns null when that object is
// destroyed, and receiver() then returns null. A null `lifetime` therefore means no receiver.
void LinkRouterService::setReceiver(LinkReceiver* receiver, QObject* lifetime) {
    receiver_ = receiver;
    lifetime_ = lifetime;
}

// Null brings back the empty picker, so picker() can dereference without a check.
void LinkRouterService::setPicker(std::shared_ptr<LinkPicker> picker) {
    picker_ = picker ? std::move(picker) : std::make_shared<NoPicker>();
}

platform::Workspace* LinkRouterService::workspace() const {
    return host_.workspace.get();
}

QDateTime LinkRouterService::now() const {
    return host_.now ? host_.now() : QDateTime::currentDateTimeUtc();
}

int LinkRouterService::selfPid() const {
    return host_.processIdentifier ? host_.processIdentifier : ::getpid();
}

// When this process is in front or nothing is known, the earlier value stays, so it still names
// the application the user was in before.
void LinkRouterService::noteFrontmost() {
    auto* session = workspace();
    if (!session)
        return;
    auto front = session->frontmostApplication();
    if (front && front->processIdentifier > 0 && front->processIdentifier != selfPid()) {
        lastNonSelfFrontmostPid_ = front->processIdentifier;
    }
}

void LinkRouterService::install(LinkHandOverServer* links) {
    if (installed_)
        return;
    installed_ = true;

    if (links) {
        // `links` is also the context object, so the connection ends with it; the weak pointer
        // covers the service going first.
        QObject::connect(links,
                         &LinkHandOverServer::urlReceived,
                         links,
                         [weak = std::weak_ptr(self_)](const QString& url, int senderPid) {
                             if (auto self = weak.lock())
                                 (*self)->handleGetURL(url, senderPid);
                         });
    }

    // Builds a hot key handler from a receiver method. The receiver is looked up when the action
    // runs on the main thread, not at registration, so a model created later is still reached.
    auto action = [weak = std::weak_ptr(self_)](void (LinkReceiver::*act)()) {
        return [weak, act] {
            background::onMain([weak, act] {
                auto self = weak.lock();
                if (!self)
                    return;
                if (LinkReceiver* receiver = (*self)->receiver())
                    (receiver->*act)();
            });
        };
    };
    auto installHotKey = host_.installHotKey;
    if (!installHotKey)
        installHotKey = [](uint32_t, uint32_t, GlobalHotKey::Handler) { return std::optional<HotKeyRef>(); };
    constexpr uint32_t controlOption = HotKeyModifier::control | HotKeyModifier::option;
    hotKeyRefs_.push_back(
        installHotKey(HotKeyCode::o, controlOption, action(&LinkReceiver::openClipboardLink)));
    hotKeyRefs_.push_back(
        installHotKey(HotKeyCode::space, controlOption, action(&LinkReceiver::moveCurrentTab)));

    // The observer reports activations, so the application already in front is read once here.
    noteFrontmost();
    if (host_.observeActivations) {
        host_.observeActivations([weak = std::weak_ptr(self_)](int pid) {
            auto self = weak.lock();
            if (self && pid > 0 && pid != (*self)->selfPid())
                (*self)->lastNonSelfFrontmostPid_ = pid;
        });
    }
}

void LinkRouterService::handleGetURL(const QString& text, int senderPid) {
    if (text.isEmpty())
        return;
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;

    lastURLEventAt_ = now();
    // Sampled before routing, which may itself bring up a window. A held link keeps this value
    // until it is drained.
    hadUIWhenURLEventArrived_ = host_.anyWindowVisible && host_.anyWindowVisible();
    urlSender_.reset();
    if (senderPid > 0 && senderPid != selfPid()) {
        if (auto* session = workspace())
            urlSender_ = session->runningApplication(senderPid);
    }
    noteFrontmost();

    if (LinkReceiver* target = receiver()) {
        if (target->route(url))
            hideAfterRouting();
    } else {
        pendingURL_ = url; // only the latest link waits for the model
    }
}

void LinkRouterService::drainPending() {
    LinkReceiver* target = receiver();
    if (!pendingURL_ || !target)
        return;
    // The slot is emptied before routing, so a nested call from route() cannot send the same link
    // twice.
    const QUrl url = *pendingURL_;
    pendingURL_.reset();
    if (target->route(url))
        hideAfterRouting();
}

void LinkRouterService::hideAfterRouting() {
    // The shell's quiet period counts from the end of routing, which includes the open tool's run.
    lastURLEventAt_ = now();
    if (!hadUIWhenURLEventArrived_) {
        if (host_.hideApplication)
            host_.hideApplication();
        if (host_.becomeAccessory)
            host_.becomeAccessory();
        // A window the link's activation brings up only shows on the next turn: hide again then.
        background::onMain([weak = std::weak_ptr(self_)] {
            auto self = weak.lock();
            if (self && (*self)->host_.hideApplication)
                (*self)->host_.hideApplication();
        });
    }

    // The sender comes first, then the last other application in front. With sender 500 and last
    // front 900, 900 is tried only if 500 has quit or activate(500) returns false.
    std::vector<int> candidates;
    if (urlSender_)
        candidates.push_back(urlSender_->processIdentifier);
    candidates.push_back(lastNonSelfFrontmostPid_);
    urlSender_.reset();
    auto* session = workspace();
    if (!session)
        return;
    for (int pid : candidates) {
        // Still running and not this process; a sender that quit meanwhile is passed over, and so is
        // one with no window to raise (the shell that ran the open tool, usually).
        if (pid <= 0 || pid == selfPid() || !session->runningApplication(pid))
            continue;
        if (session->activate(pid))
            return;
    }
}

} // namespace kestrove
