#include "Platform/Linux/CurlTransfer.h"

namespace kestrove::platform::curl_transfer {

std::size_t collect(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t bytes = size * count;
    if (transfer->body.size() + bytes > transfer->limit) {
        transfer->tooLarge = true;
        return 0; // ends the transfer
    }
    transfer->body.append(data, bytes);
    return bytes;
}

int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(context);
    return transfer->cancellation && transfer->cancellation->isCancelled() ? 1 : 0;
}

} // namespace kestrove::platform::curl_transfer
