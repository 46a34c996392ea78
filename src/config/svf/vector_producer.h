// Rows of the vector stream made while they are played: a "jtag" or "test"
// play of the vector stream that finds too few rows asks the active
// producer for more, so a long scan is never held whole.
//
//   MyScanProducer scan(...);          // appends its rows a piece per Step
//   VectorProducerScope scope(scan);   // this thread's plays take from it
//   ... evaluate the player line ...   // rows = those in the stream + CharsToCome
//
// The producer runs on the playing thread, only when the player asks: a
// play that ends early (compare errors over the limit, a dropped link, a
// stop request) asks for nothing more, and the producer makes nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class VectorProducer {
 public:
  virtual ~VectorProducer() = default;
  // Appends the rows of the next piece to the vector stream; false once
  // nothing is left.
  virtual bool Step() = 0;
  virtual bool Done() const = 0;
  // Characters the steps still to come will append, known before they run.
  virtual uint64_t CharsToCome() const = 0;
};

// While it lives, this thread's plays of the vector stream take their rows
// from `producer` as it makes them (scopes nest; the inner one holds).
class VectorProducerScope {
 public:
  explicit VectorProducerScope(VectorProducer& producer);
  ~VectorProducerScope();
  VectorProducerScope(const VectorProducerScope&) = delete;
  VectorProducerScope& operator=(const VectorProducerScope&) = delete;
  // The producer of the innermost scope, or null.
  static VectorProducer* Active();

 private:
  VectorProducer* outer_;
};

// Steps the active producer until the vector stream holds at least `chars`
// characters or the producer is done: true when the stream holds them.
bool FillVectorStream(size_t chars);
// Runs the active producer to its end (a play that needs the whole stream
// before its first block, as the chain padding does).
void FinishVectorProducer();
// Characters the active producer still has to make (0 without one).
uint64_t VectorCharsToCome();

// A road that plays a generator's rows once asks the generator, through
// this scope, to leave its long scan to the play: while the scope lives on
// this thread, a generator that can hands its producer over (Leave) in
// place of making the rows, and the road plays under a VectorProducerScope
// of it.  A scope made with `take` false (a generator that writes its rows
// to a file) refuses for the scopes around it.
class LeftVectorRows {
 public:
  explicit LeftVectorRows(bool take = true);
  ~LeftVectorRows();
  LeftVectorRows(const LeftVectorRows&) = delete;
  LeftVectorRows& operator=(const LeftVectorRows&) = delete;
  // The innermost scope when it takes a producer, else null.
  static LeftVectorRows* Active();
  void Leave(std::unique_ptr<VectorProducer> producer) { producer_ = std::move(producer); }
  // The producer left, or null.
  VectorProducer* producer() const { return producer_.get(); }

 private:
  LeftVectorRows* outer_;
  bool take_;
  std::unique_ptr<VectorProducer> producer_;
};
