/*
 * Feeds the shared vector stream from the producer named by the current thread's innermost scope.
 * Each scope saves the pointer it replaces and puts it back when it ends, so scopes must end in
 * the reverse order of their making.
 */
#include "config/svf/vector_producer.h"

#include "config/svf/svf2vec.h"

namespace {
thread_local VectorProducer* t_vector_producer = nullptr;
}  // namespace

VectorProducerScope::VectorProducerScope(VectorProducer& producer) : outer_(t_vector_producer) {
  t_vector_producer = &producer;
}
VectorProducerScope::~VectorProducerScope() { t_vector_producer = outer_; }
VectorProducer* VectorProducerScope::Active() { return t_vector_producer; }

bool FillVectorStream(size_t chars) {
  VectorProducer* more = t_vector_producer;
  VectorRowStream& stream = cfg::Svf2Vec::Instance()->Vectors();
  // One step may add fewer characters than are missing, so size and Done are checked again after
  // each; rows already present are enough without a producer.
  while (stream.size() < chars) {
    if (!more || more->Done()) return false;
    more->Step();
  }
  return true;
}

void FinishVectorProducer() {
  VectorProducer* more = t_vector_producer;
  if (!more) return;
  while (!more->Done() && more->Step()) {
  }
}

uint64_t VectorCharsToCome() {
  const VectorProducer* more = t_vector_producer;
  return more && !more->Done() ? more->CharsToCome() : 0;
}

namespace {
thread_local LeftVectorRows* t_left_rows = nullptr;
}  // namespace

LeftVectorRows::LeftVectorRows(bool take) : outer_(t_left_rows), take_(take) { t_left_rows = this; }
LeftVectorRows::~LeftVectorRows() { t_left_rows = outer_; }
LeftVectorRows* LeftVectorRows::Active() { return t_left_rows && t_left_rows->take_ ? t_left_rows : nullptr; }
