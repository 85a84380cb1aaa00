#pragma once

#include <string>

namespace kestrove::platform {

// Which application the system opens links and documents with, by application identifier.
class URLHandlers {
public:
    virtual ~URLHandlers() = default;

    // Makes the application the default for the content type ("text/html"); a URL scheme's type is
    // "x-scheme-handler/" and the scheme. Failures are not reported: the effect is read back.
    virtual void setDefaultApplication(const std::string& contentType,
                                       const std::string& applicationIdentifier) = 0;
    // The identifier of the application that would open the URL; "" when none would, or for text
    // that is no URL.
    virtual std::string applicationForURL(const std::string& url) = 0;
    // The application that would open the URL were `excluded` not there (the one that was the
    // default before `excluded` became it, where the system remembers); "" when none would.
    virtual std::string applicationForURL(const std::string& url, const std::string& excluded) {
        std::string identifier = applicationForURL(url);
        return identifier == excluded ? std::string() : identifier;
    }
    // The name the application shows the user ("Chromium"); "" when none is known.
    virtual std::string applicationName(const std::string& /*applicationIdentifier*/) { return {}; }
};

} // namespace kestrove::platform
