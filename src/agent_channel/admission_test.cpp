/*
 * Tests admission without sockets or waiting: guards are created and dropped by hand while a
 * manual clock drives the cool-downs. Together the tests cover the limits on unauthenticated
 * connections, the cool-down's exact expiry, and what happens when permits or the cool-down table
 * run out.
 */
#include "agent_channel/admission.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelmar::agent {
namespace {

using Clock = std::chrono::steady_clock;

struct FakeClock {
  Clock::time_point t = Clock::now();
};

// The state reads the clock by reference, also when a guard is released, so each test declares its
// clock before the state and guards.
std::shared_ptr<AdmissionState> state_with(FakeClock& clock) {
  auto s = admission_state_new();
  s->now = [&clock] { return clock.t; };
  return s;
}

TEST(AgentAdmission, LimitsInAllAndPerProcess) {
  FakeClock clock;
  auto s = state_with(clock);
  EXPECT_EQ(admit_client(s, 0), nullptr);
  std::vector<std::unique_ptr<AdmissionGuard>> held;
  held.push_back(admit_client(s, 10));
  held.push_back(admit_client(s, 10));
  ASSERT_TRUE(held[0] && held[1]);
  EXPECT_EQ(admit_client(s, 10), nullptr) << "third unauthenticated connection of one process";
  // Six more processes with one connection each: 2 + 6 reaches the limit of 8.
  for (std::uint32_t pid = 11; pid < 17; ++pid) held.push_back(admit_client(s, pid));
  for (auto& g : held) ASSERT_TRUE(g);
  EXPECT_EQ(s->total, 8u);
  EXPECT_EQ(admit_client(s, 99), nullptr) << "ninth in all";

  // One authenticates: room again, and that process gets no cool-down.
  auto permit = take_connection_permit(std::move(held.back()));
  held.pop_back();
  EXPECT_TRUE(permit);
  EXPECT_TRUE(s->cool_downs.empty());
  auto ninth = admit_client(s, 99);
  EXPECT_TRUE(ninth);
  // Process 16 authenticated above, so it has neither a pending connection nor a cool-down; only
  // the total can refuse it.
  EXPECT_TRUE(admit_client(s, 16) == nullptr) << "total is 8 again";
}

TEST(AgentAdmission, CoolDownAfterUnauthenticatedEnd) {
  FakeClock clock;
  auto s = state_with(clock);
  auto a = admit_client(s, 5);
  auto b = admit_client(s, 5);
  a.reset();
  clock.t += std::chrono::milliseconds(200);
  // The second release overwrites the first deadline: 200 + 500 puts it 700 ms after the start.
  b.reset();
  ASSERT_EQ(s->cool_downs.size(), 1u);
  EXPECT_EQ(s->cool_downs[5], clock.t + std::chrono::milliseconds(500))
      << "one cool-down, from the later release";
  EXPECT_EQ(admit_client(s, 5), nullptr);
  EXPECT_TRUE(admit_client(s, 6)) << "another process is not affected";
  clock.t += std::chrono::milliseconds(499);
  EXPECT_EQ(admit_client(s, 5), nullptr);
  clock.t += std::chrono::milliseconds(1);
  EXPECT_TRUE(admit_client(s, 5)) << "a deadline not after now has expired";
  EXPECT_EQ(s->total, 0u) << "both temporary guards were dropped";
}

TEST(AgentAdmission, BusyAndCoolDownTableBound) {
  FakeClock clock;
  auto s = state_with(clock);
  std::vector<SemaphorePermit> permits;
  for (std::uint32_t pid = 1; pid <= 4; ++pid)
    permits.push_back(take_connection_permit(admit_client(s, pid)));
  auto fifth = take_connection_permit(admit_client(s, 7));
  EXPECT_FALSE(fifth);
  // This temporary guard ends unauthenticated, so process 7 does enter the cool-down table here.
  EXPECT_TRUE(admit_client(s, 7)) << "a busy client may come back at once";
  permits.pop_back();
  EXPECT_TRUE(take_connection_permit(admit_client(s, 8))) << "a freed permit returns";

  // One microsecond apart, the deadlines are distinct and none expires during the test. Process 7
  // holds the earliest, so adding 163 evicts it and leaves exactly 100 to 163.
  for (std::uint32_t pid = 100; pid < 164; ++pid) {
    clock.t += std::chrono::microseconds(1);
    admit_client(s, pid).reset();
  }
  ASSERT_EQ(s->cool_downs.size(), 64u);
  clock.t += std::chrono::microseconds(1);
  admit_client(s, 500).reset();
  EXPECT_EQ(s->cool_downs.size(), 64u);
  EXPECT_FALSE(s->cool_downs.contains(100)) << "the earliest deadline is evicted";
  EXPECT_TRUE(s->cool_downs.contains(500));
  EXPECT_TRUE(s->cool_downs.contains(101));
}

}  // namespace
}  // namespace pelmar::agent
