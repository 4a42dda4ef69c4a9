/*
 * Holds one published context and a per-thread pointer that overrides it. Each
 * TThreadConvertContext points the thread at its own copy and restores the previous pointer when
 * destroyed, so scopes nest.
 */
#include "session/ConvertContext.h"

namespace kalverin {

namespace {
TConvertContext current;
thread_local const TConvertContext* threadContext = nullptr;
}  // namespace

const TConvertContext& CurrentConvertContext() { return threadContext ? *threadContext : current; }
void PublishConvertContext(const TConvertContext& context) { current = context; }

TThreadConvertContext::TThreadConvertContext(const TConvertContext& context)
    : context_(context), previous_(threadContext) {
    threadContext = &context_;
}

TThreadConvertContext::~TThreadConvertContext() { threadContext = previous_; }

}  // namespace kalverin
