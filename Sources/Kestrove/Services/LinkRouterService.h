#pragma once

#include "Kestrove/Desktop/GlobalHotKey.h"
#include "Platform/Workspace.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrove {

class LinkHandOverServer;
class LinkPicker;

// What the router hands links and the two hot keys' actions to: the model, once one exists.
class LinkReceiver {
public:
    // True when the link was routed (the application then hides again).
    virtual bool route(const QUrl& url) = 0;
    virtual void openClipboardLink() = 0;
    virtual void moveCurrentTab() = 0;

protected:
    ~LinkReceiver() = default;
};

// The process's one receiver of clicked links. It hands each link to the model, holds the latest
// one while no model exists yet, hides the application again after a routed link and gives the focus
// back to the application the user came from. It owns the link picker and registers the two global
// hot keys. Main thread only.
class LinkRouterService {
public:
    // What the service needs of the application shell and the session. Empty members do nothing
    // (windows, activations, hot keys; without a workspace no application is known or brought back
    // to the front after routing) or fall back to the program's own (clock, process id).
    struct Host {
        // Whether any application window reports itself visible.
        std::function<bool()> anyWindowVisible;
        // Orders every window out and hides the application.
        std::function<void()> hideApplication;
        // Menu-bar only: no window, no taskbar entry.
        std::function<void()> becomeAccessory;
        // Calls back with the process id of each application the session activates.
        std::function<void(std::function<void(int)>)> observeActivations;
        std::shared_ptr<platform::Workspace> workspace;
        std::function<QDateTime()> now;
        std::function<std::optional<HotKeyRef>(uint32_t, uint32_t, GlobalHotKey::Handler)> installHotKey;
        int processIdentifier = 0;
    };

    LinkRouterService();
    explicit LinkRouterService(Host host);
    LinkRouterService(const LinkRouterService&) = delete;
    LinkRouterService& operator=(const LinkRouterService&) = delete;

    const Host& host() const { return host_; }
    void setHost(Host host);

    // The model registers itself at construction; the service never keeps it alive: it is let go
    // with `lifetime`.
    void setReceiver(LinkReceiver* receiver, QObject* lifetime);
    LinkReceiver* receiver() const { return lifetime_ ? receiver_ : nullptr; }

    // The floating picker the model's presentPicker shows; one that shows nothing until the shell
    // installs the windowed one.
    LinkPicker& picker() const { return *picker_; }
    void setPicker(std::shared_ptr<LinkPicker> picker);

    // Once, at start-up: links handed over by later processes arrive through `links`, the two hot
    // keys are registered and activations are followed. Later calls do nothing.
    void install(LinkHandOverServer* links = nullptr);
    // A link event: the link's text and the process id of the application that sent it (0 when
    // unknown). Anything but an http or https link is ignored and changes nothing.
    void handleGetURL(const QString& text, int senderPid);
    // Routes the held link once a model exists; otherwise keeps holding it.
    void drainPending();

    const std::optional<QUrl>& pendingURL() const { return pendingURL_; }
    bool installed() const { return installed_; }
    // Read by the shell's window policy.
    const std::optional<QDateTime>& lastURLEventAt() const { return lastURLEventAt_; }
    bool hadUIWhenURLEventArrived() const { return hadUIWhenURLEventArrived_; }
    const std::optional<platform::RunningApplication>& urlSender() const { return urlSender_; }
    int lastNonSelfFrontmostPid() const { return lastNonSelfFrontmostPid_; }
    const std::optional<QDateTime>& uiOpenedByUserAt() const { return uiOpenedByUserAt_; }
    void setUIOpenedByUserAt(std::optional<QDateTime> at) { uiOpenedByUserAt_ = std::move(at); }
    // The two hot keys' references, control-option-O first; none where registration failed.
    const std::vector<std::optional<HotKeyRef>>& hotKeyRefs() const { return hotKeyRefs_; }

private:
    void hideAfterRouting();
    platform::Workspace* workspace() const;
    QDateTime now() const;
    int selfPid() const;
    void noteFrontmost();

    Host host_;
    LinkReceiver* receiver_ = nullptr;
    QPointer<QObject> lifetime_;
    std::shared_ptr<LinkPicker> picker_;
    std::optional<QUrl> pendingURL_;
    bool installed_ = false;
    std::optional<QDateTime> lastURLEventAt_;
    bool hadUIWhenURLEventArrived_ = false;
    std::optional<platform::RunningApplication> urlSender_;
    int lastNonSelfFrontmostPid_ = 0;
    std::optional<QDateTime> uiOpenedByUserAt_;
    std::vector<std::optional<HotKeyRef>> hotKeyRefs_;
    // Handlers and observers outlive nothing: they hold this weakly.
    std::shared_ptr<LinkRouterService*> self_;
};

} // namespace kestrove
