// The test server's decoding of an RPC message: a procedure and typed
// parameters, or its own error for a message it cannot read.
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "RpcRequest.h"
#include "SqlError.h"

using namespace kalverin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        tds::ReadRpcRequest(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
        // ESqlServerError or the end of the message: both answered to the client.
    }
    return 0;
}
