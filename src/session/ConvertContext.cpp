#include "session/ConvertContext.h"

namespace kalverin {

namespace {
TConvertContext current;
}

const TConvertContext& CurrentConvertContext() { return current; }
void PublishConvertContext(const TConvertContext& context) { current = context; }

}  // namespace kalverin
