// The 2D physics world (Box2D) as an engine system. Once a frame, after the
// updates, routines and tweens: objects moved by code carry their bodies
// along, the world steps once with the frame's fixed time, moving bodies write
// their pose back into their objects, and the contacts that began or ended
// are dispatched to components: trigger enter/exit first, then collision
// begin/end.
//
//   Engine engine;
//   Physics2D physics;          // or: auto physics = Physics2D::Install(engine);
//   engine.AddSystem(&physics);
//
// Nothing here needs a window, and a run depends only on its input.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/core/Math.h"
#include "platform/physics/Collider2D.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/physics/DynamicReach.h"
#include "platform/physics/KinematicDrive.h"
#include "platform/physics/Rigidbody2D.h"

class b2World;
class b2Body;
class b2Contact;
class b2Fixture;

namespace lw {

// Box2D computes in floats with fixed tolerances: near 1e19 its area and
// time-of-impact sums overflow and it asserts. Body positions, and the
// vertices of the shapes around their body's object, stay within this many
// units of the origin; what would go beyond is refused with an error line.
// (Level data is bounded far tighter; this guards changes made at run time.)
inline constexpr float kMaxPhysicsCoordinate = 1e5f;

// Every layer but 2 ("Ignore Raycast").
inline constexpr LayerMask kDefaultRaycastLayers{~(1u << 2)};

class Physics2D;

// The world's record of one Box2D body: the body of a Rigidbody2D, or the
// static body that holds one collider without a Rigidbody2D above it.
struct PhysicsBody2D {
  PhysicsBody2D() = default;
  PhysicsBody2D(const PhysicsBody2D&) = delete;
  PhysicsBody2D& operator=(const PhysicsBody2D&) = delete;
  b2Body* body = nullptr;
  GameObject* object = nullptr;        // the body follows this object
  Rigidbody2D* rigidbody = nullptr;    // null for a collider's own static body
  Collider2D* owner = nullptr;         // that collider
  std::vector<Collider2D*> colliders;  // attached, in attach order
  // Box2D's body origin sits at the shapes' centroid, not at the object: a
  // small shape far from its object's origin keeps a sound inertia. This is
  // that centroid in the object's frame (position and rotation, no scale).
  Vec2 origin;
  // Object pose last read or written; a difference means code moved it.
  Vec2 objectPosition;
  float objectRotation = 0;
  // Box2D pose last written back; a difference means the step moved it.
  float bodyX = 0, bodyY = 0, bodyAngle = 0;
  float boundRadius = 0;  // of the fixtures around the body origin
  // The transform epoch at which the object's pose and its colliders'
  // placements were last compared (GameObject::placedAt): chains placed no
  // later are as the body has them.
  uint64_t seenAt = 0;
  uint64_t order = 0;   // creation order among the world's bodies
  bool fixed = false;   // a static body (never written back)
  bool queued = false;  // listed for the next look for changes
  // Tells the world when the body's object moves (or changes layer).
  struct Watch final : ObjectWatcher {
    Physics2D* world = nullptr;
    PhysicsBody2D* body = nullptr;
    void OnObjectChanged(GameObject&) override;
  } watch;
  // Unit-density mass of all pieces, in the object's frame.
  double area = 0, centroidX = 0, centroidY = 0, inertia = 0;
  bool dirty = false;  // a collider waits for its fixtures
};

class Physics2D : public EngineSystem {
 public:
  Physics2D();
  ~Physics2D() override;
  Physics2D(const Physics2D&) = delete;
  Physics2D& operator=(const Physics2D&) = delete;

  // Makes a world and adds it to the engine's systems.
  static std::unique_ptr<Physics2D> Install(Engine& engine);
  // The live world (the newest one still alive), or null.
  static Physics2D* Current();

  void FixedStep(float dt) override;
  unsigned steps() const override { return kFixedStep; }

  Vec2 gravity() const;
  void SetGravity(Vec2 g);
  int velocityIterations = 8;
  int positionIterations = 3;

  // Layer collision matrix: colliders on layers a and b do not touch when ignored.
  void IgnoreLayerCollision(int a, int b, bool ignore = true);
  bool GetIgnoreLayerCollision(int a, int b) const;

  // Queries. They see triggers, and the world as of the last step plus the
  // colliders and bodies added or changed since (poses are synced by the step).
  // A cast that starts inside a collider reports it at distance 0; when
  // several hold the start point, the one created first is reported.
  RaycastHit2D Linecast(Vec2 start, Vec2 end, LayerMask mask = kDefaultRaycastLayers);
  RaycastHit2D Raycast(Vec2 origin, Vec2 direction, float distance = std::numeric_limits<float>::infinity(),
                       LayerMask mask = kDefaultRaycastLayers);
  // Whether Raycast with these inputs would find a collider; it stops at the
  // first one it meets (for a caller that needs nothing more).
  bool RaycastAny(Vec2 origin, Vec2 direction, float distance = std::numeric_limits<float>::infinity(),
                  LayerMask mask = kDefaultRaycastLayers);
  // A collider containing the point (the first created when several do), or null.
  Collider2D* OverlapPoint(Vec2 point, LayerMask mask = kDefaultRaycastLayers);
  // Every collider containing the point, the first created first.
  std::vector<Collider2D*> OverlapPointAll(Vec2 point, LayerMask mask = kDefaultRaycastLayers);

  // Answers are kept: a query asked again with the same inputs (to the bit)
  // while the world has not changed since gets the same answer without a
  // search. Changed means anything that can change an answer: a step that
  // moved any body; bodies or fixtures made, rebuilt, moved by code, enabled,
  // disabled, retyped or destroyed; and a new layer on an object whose
  // collider the query looked at. (Changes made to world() directly are not
  // seen.) Off, every query searches the world (what was kept stays, and
  // still counts once caching is on again).
  void SetQueryCaching(bool on);
  // Queries answered from what was kept, since this world was made.
  uint64_t queryCacheHits() const { return queryHits_; }

  // Builds the fixtures and bodies waiting since the last step. The step and
  // every query do this first; call it to have a new body in the world at once.
  void SyncChanges() {
    if (dirty_) BuildPending();
  }

  // The Box2D world itself, for measurements and debugging.
  b2World& world() { return *world_; }
  int bodyCount() const { return static_cast<int>(bodies_.size()); }
  // Bodies looked at for changes since this world was made. A body is looked
  // at in the step after something that can change it: its object or a
  // collider's object (or one above them) moved or re-attached, a layer, a
  // setting that enables it; a body nothing touched costs nothing.
  uint64_t bodiesLookedAt() const { return bodiesLookedAt_; }
  // Step timing, for the bench (which compares the whole frame with it):
  // while on, the ticks (platform/physics/StepClock.h) spent inside the Box2D
  // step are added up. Off unless asked for, so that a frame pays no clock.
  void SetStepTiming(bool on) { timeSteps_ = on; }
  uint64_t stepTicks() const { return stepTicks_; }
  long timedSteps() const { return timedSteps_; }

  // Kinematic bodies moved by code go with the step, by velocity, while
  // nothing dynamic is near them and the move is a plain translation that a
  // velocity lands exactly; otherwise they are placed before the step. Either
  // way a body ends the step where its object says, and queries see it there
  // after the step as before it. On unless turned off.
  void SetKinematicDrive(bool on) { kinematicDrive_ = on; }
  // Moves made by velocity, and those of them that missed their place (and
  // were put there after the step), since this world was made.
  uint64_t drivenMoves() const { return drivenMoves_; }
  uint64_t drivenMisses() const { return drivenMisses_; }

 private:
  uint64_t stepTicks_ = 0;
  long timedSteps_ = 0;
  bool timeSteps_ = false;
  friend class Collider2D;
  friend class Rigidbody2D;
  friend struct PhysicsBody2D;
  class Listener;
  class Filter;
  // One pair of colliders that touch through one or more fixture contacts.
  struct Pair {
    Ref<Collider2D> a, b;  // a was created first
    int touching = 0;      // fixture contacts touching now
    bool trigger = false;  // a sensor takes part
    bool reported = false; // touching as far as listeners know
    bool reportedTrigger = false;
    bool queued = false;   // listed in changed_
    std::vector<Vec2> points;  // how the touch began
    Vec2 normal;               // from a towards b
    Vec2 relativeVelocity;     // a's minus b's
  };
  struct Event {
    Ref<Collider2D> a, b;
    bool trigger = false;
    bool begin = false;
    std::vector<Vec2> points;
    Vec2 normal;
    Vec2 relativeVelocity;
  };
  struct Move {
    Rigidbody2D* rb;
    Vec2 velocity;
    float angularVelocity;
    bool linear, angular;
  };

  // Called by the components.
  void AddCollider(Collider2D* c);
  void RemoveCollider(Collider2D* c, bool dying);
  void ColliderDestroyed(Collider2D* c, bool deliver);
  void AddRigidbody(Rigidbody2D* rb);
  void DisableRigidbody(Rigidbody2D* rb);
  void RemoveRigidbody(Rigidbody2D* rb);
  bool SettingsChanged(const Rigidbody2D& rb) const;
  void ApplySettings(Rigidbody2D& rb);
  void MarkDirty(Collider2D& c);
  // Something that can change the body happened: it is looked at in the next
  // DetectChanges.
  void BodyChanged(PhysicsBody2D& b) {
    if (b.queued || &b == writingBack_) return;
    b.queued = true;
    changedBodies_.push_back(&b);
  }
  void VisitBody(PhysicsBody2D& b, std::vector<Collider2D*>& reattach);
  void CheckColliderFields(PhysicsBody2D& b, Collider2D& c, bool placed);
  void QueueMotion(Rigidbody2D& rb);

  // Bodies and fixtures.
  PhysicsBody2D* CreateBody(GameObject* object, Rigidbody2D* rb, Collider2D* owner);
  void DestroyBody(PhysicsBody2D* body);
  void Attach(Collider2D* c, PhysicsBody2D* body);
  void Detach(Collider2D* c);
  void DestroyFixtures(Collider2D* c);
  void CreateFixtures(Collider2D* c, PhysicsBody2D& body);
  void RebuildBody(PhysicsBody2D& body);
  void ApplyMass(PhysicsBody2D& body);
  Affine2 ToBody(const PhysicsBody2D& body, const GameObject* g) const;
  static Collider2D::BodyFrameKey BodyFrameKeyOf(const GameObject* obj);
  void Teleport(PhysicsBody2D& body, Vec2 position, float rotation);
  // KinematicDrive.cpp: a move by velocity instead of Teleport (false: not here).
  bool DriveByVelocity(PhysicsBody2D& body, Vec2 position, float rotation);
  void CheckDrives();  // before the step: what changed since the plan is placed instead
  void LandDrives();   // after it
  void RecordBodyPose(PhysicsBody2D& body);
  void DetectChanges();
  void ApplyMotion(float dt, std::vector<Move>& moves);
  void WriteBack();
  float Reach(Vec2 origin);
  void Refilter(Collider2D& c);
  PhysicsMaterial2D MaterialOf(const Collider2D& c) const;

  // Contacts.
  void OnBeginContact(b2Contact* contact);
  void OnEndContact(b2Contact* contact);
  void Queue(uint64_t key, Pair& pair);
  void Dispatch();
  void FlushEventsOf(Collider2D* c);
  void Deliver(const Event& e);
  bool TakeEvent(uint64_t key, std::vector<Event>& triggers, std::vector<Event>& collisions);

  // Queries. A collider whose layer a search read, and whether its layer
  // was in the mask: the search's answer holds while these do.
  struct LayerRead {
    const GameObject* object;
    bool inMask;
  };
  enum class QueryKind : uint32_t { Linecast = 1, Raycast, RaycastAny, Point, PointAll };
  struct QueryKey {
    QueryKind kind{};
    uint32_t mask = 0;
    float in[5] = {};  // compared bit for bit
  };
  struct KeptQuery {
    uint64_t epoch = 0;  // worldEpoch_ when answered; 0: empty
    uint64_t usedAt = 0;  // queryClock_ when last asked
    QueryKey key;
    RaycastHit2D hit;
    std::vector<Collider2D*> all;
    std::vector<LayerRead> reads;
  };
  static constexpr size_t kKeptQueries = 16;
  void BuildPending();
  // Anything that can change a query's answer calls this.
  void WorldChanged() { ++worldEpoch_; }
  const KeptQuery* FindQuery(const QueryKey& key);
  KeptQuery* KeepQuery(const QueryKey& key);  // takes the reads in reads_
  Collider2D* ColliderAt(Vec2 p, LayerMask mask, std::vector<LayerRead>* reads) const;
  // With `any`, the first collider found answers (the one holding the start
  // or one the ray meets, not necessarily the nearest).
  RaycastHit2D Cast(Vec2 start, Vec2 end, LayerMask mask, bool any = false);
  RaycastHit2D CastRay(Vec2 origin, Vec2 direction, float distance, LayerMask mask, bool any);
  // Wakes every dynamic body whose fixtures may overlap these (or this box).
  void WakeDynamicBodiesOver(const std::vector<b2Fixture*>& fixtures);
  void WakeDynamicBodiesOver(const b2AABB& box);
  bool CheckQuery(bool finite);

  Engine* engine_ = nullptr;
  std::unique_ptr<Listener> listener_;
  std::unique_ptr<Filter> filter_;
  std::unique_ptr<b2World> world_;
  std::vector<std::unique_ptr<PhysicsBody2D>> bodies_;  // creation order
  std::vector<PhysicsBody2D*> changedBodies_;           // to look at (BodyChanged)
  std::vector<PhysicsBody2D*> visiting_;
  PhysicsBody2D* writingBack_ = nullptr;  // its own move is no news
  uint64_t nextBodyOrder_ = 0;
  uint64_t bodiesLookedAt_ = 0;
  std::vector<Collider2D*> colliders_;                   // registered (enabled)
  std::vector<Rigidbody2D*> rigidbodies_;                // with a body
  std::vector<Collider2D*> pending_;                     // waiting for a body
  std::vector<Rigidbody2D*> motion_;                     // forces or moves for the next step
  std::vector<Move> moves_;
  std::vector<Collider2D*> reattach_;
  struct Drive {
    PhysicsBody2D* body;
    KinematicDrivePlan plan;
    float restX, restY;  // its velocity before (a zero, signed), given back after
  };
  std::vector<Drive> drives_;  // this step's moves by velocity
  float stepDt_ = 0;
  bool kinematicDrive_ = true;
  uint64_t drivenMoves_ = 0;
  uint64_t drivenMisses_ = 0;
  DynamicReach reach_;  // spares a moved body's wake its tree query while nothing dynamic is near
  uint32_t ignore_[32] = {};                             // layer collision matrix
  std::unordered_map<uint64_t, Pair> pairs_;             // touching collider pairs
  std::vector<uint64_t> changed_;                        // pairs changed since dispatch
  struct MassRecord {
    double area, cx, cy, inertia;
  };
  std::vector<MassRecord> scratchMass_;
  uint64_t worldEpoch_ = 1;
  uint64_t keptEpoch_ = 0;  // worldEpoch_ of the newest kept answer
  size_t keptCount_ = 0;    // slots written since then (the first ones)
  KeptQuery kept_[kKeptQueries];
  uint64_t queryClock_ = 0;
  std::vector<LayerRead> reads_;  // of the search under way
  bool keepQueries_ = true;
  uint64_t queryHits_ = 0;
  // Where the enabled bodies with fixtures are, as of reachEpoch_ (Reach).
  struct ReachBody {
    Vec2 position;
    float radius;
  };
  std::vector<ReachBody> reachBodies_;
  uint64_t reachEpoch_ = 0;
  // The last direction a ray was asked along, and its unit vector.
  Vec2 unitOf_, unit_;
  bool dirty_ = false;        // something waits in SyncChanges
  bool findContacts_ = false; // proxies moved outside the step
  int dispatchDepth_ = 0;
  bool reportedBadStep_ = false;
  bool reportedBadQuery_ = false;
};

}  // namespace lw
