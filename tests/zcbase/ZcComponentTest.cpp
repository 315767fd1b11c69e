// Ownership, notifications and the loading state of the component base.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connection/ZcComponent.h"

using namespace zc;

namespace {

std::vector<std::string> gLog;
// Inserts are heard inside the base constructor, before the derived one set
// the name, so the log names components by address until the end.
std::vector<std::pair<std::string, const TZcComponent*>> gPending;

std::vector<std::string> Resolved() {
  std::vector<std::string> out = gLog;
  for (auto& [prefix, c] : gPending) out.push_back(prefix + c->Name());
  return out;
}

class Probe : public TZcComponent {
 public:
  Probe(TZcComponent* owner, std::string name) : TZcComponent(owner) { SetName(std::move(name)); }
  ~Probe() override { gLog.push_back("free " + Name()); }
  TZcComponent* watched = nullptr;

 protected:
  void Notification(TZcComponent* c, TOperation op) override {
    TZcComponent::Notification(c, op);
    if (op == TOperation::opInsert)
      gPending.emplace_back(Name() + " +", c);
    else
      gLog.push_back(Name() + " -" + c->Name());
    if (op == TOperation::opRemove && c == watched) watched = nullptr;
  }
};

}  // namespace

TEST(Component, OwnerFreesOwnedAndHearsOfThem) {
  gLog.clear();
  gPending.clear();
  auto* form = new Probe(nullptr, "form");
  auto* port = new Probe(form, "port");
  new Probe(form, "term");
  EXPECT_EQ(form->ComponentCount(), 2);
  EXPECT_EQ(port->Owner(), form);
  EXPECT_EQ(Resolved(), (std::vector<std::string>{"form +port", "port +term", "form +term"}));
  gLog.clear();
  gPending.clear();
  delete port;
  EXPECT_EQ(gLog, (std::vector<std::string>{"free port", "term -port", "form -port"}));
  gLog.clear();
  delete form;
  EXPECT_EQ(gLog, (std::vector<std::string>{"free form", "free term"}));
}

TEST(Component, FreeNotificationClearsReferencesToOthers) {
  gLog.clear();
  Probe a(nullptr, "a");
  auto* b = new Probe(nullptr, "b");
  a.watched = b;
  a.FreeNotification(b);
  delete b;
  EXPECT_EQ(a.watched, nullptr);
  // The link goes both ways: a going first must not leave b a dangling link.
  auto* c = new Probe(nullptr, "c");
  {
    Probe d(nullptr, "d");
    d.FreeNotification(c);
  }
  delete c;
}

TEST(Component, LoadingState) {
  TZcComponent c;
  EXPECT_FALSE(c.IsLoading());
  c.BeginLoading();
  EXPECT_TRUE(c.ComponentState() & csLoading);
  c.Loaded();
  EXPECT_FALSE(c.IsLoading());
  c.SetDesigning(true);
  EXPECT_TRUE(c.IsDesigning());
}
