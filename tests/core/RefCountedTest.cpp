/*
 * Follows a reference-counted object to its end. The Probe logs its release hook and its
 * destructor into a vector owned by the test, so the order can still be read after the object is
 * gone.
 */
#include "core/RefCounted.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane {
namespace {

// Notes its final release and its destruction, in order.
class Probe final : public RefCounted {
 public:
  explicit Probe(std::vector<std::string>* events) : mEvents(events) {}

 protected:
  ~Probe() override { mEvents->push_back("destroyed"); }
  void OnFinalRelease() override { mEvents->push_back("final release"); }

 private:
  // Borrowed, and must outlive the probe, since the destructor writes to it.
  std::vector<std::string>* mEvents;
};

TEST(RefCounted, CountStartsAtOneAndTheLastReleaseRunsHookThenDestructor) {
  std::vector<std::string> events;
  Probe* probe = new Probe(&events);
  EXPECT_EQ(probe->refCount(), 1);
  EXPECT_EQ(probe->AddRef(), 2);
  EXPECT_EQ(probe->AddRef(), 3);
  EXPECT_EQ(probe->Release(), 2);
  EXPECT_EQ(probe->Release(), 1);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(probe->Release(), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"final release", "destroyed"}));
}

}  // namespace
}  // namespace kestrane
