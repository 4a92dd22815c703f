#include "platform/skins/StopPoint.h"

#include <utility>

namespace port::platform::skins {

namespace {
thread_local StopScope* t_scope = nullptr;
}  // namespace

StopScope::StopScope(const std::atomic<bool>* flag, std::function<void()> eachPoint)
    : flag_(flag), eachPoint_(std::move(eachPoint)), outer_(t_scope) {
  if (!flag_ && outer_) flag_ = outer_->flag_;
  if (!eachPoint_ && outer_) eachPoint_ = outer_->eachPoint_;
  t_scope = this;
}

StopScope::~StopScope() { t_scope = outer_; }

void stopPoint() {
  StopScope* scope = t_scope;
  if (!scope) return;
  if (scope->eachPoint_) scope->eachPoint_();
  if (scope->flag_ && scope->flag_->load(std::memory_order_relaxed)) throw Stopped();
}

}  // namespace port::platform::skins
