// The base layer in a real filter graph: references, connection, states, streaming, skips, stop.
#include "graph_fixture.h"

#include <uuids.h>

namespace qel::dshow::test {
namespace {

// Fixture for tests that need a real graph; each test calls Build once, and the pointers it fills
// stay valid until the fixture is torn down or a test resets them.
class GraphTest : public ::testing::Test {
 protected:
  // Builds a filter graph object, adds a fresh source and renderer, joins the first output pin to
  // the first input pin, then fetches the control and event interfaces that tests use to run the
  // graph and wait for EC_COMPLETE.
  void Build(const SourceOptions& o) {
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IGraphBuilder, graph.PutVoid()));
    // The raw pointers are kept to reach test-only members such as Stream() and Samples(); the
    // ComPtrs below take the creation reference, since the reference-count test expects a count of
    // 1 right after wrapping.
    sourceObj = TestSource::Create(o);
    rendererObj = TestRenderer::Create();
    source = ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(sourceObj));
    renderer = ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(rendererObj));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(source.Get(), L"source"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(renderer.Get(), L"renderer"));
    ComPtr<IPin> out = FirstPin(source.Get(), PINDIR_OUTPUT);
    ComPtr<IPin> in = FirstPin(renderer.Get(), PINDIR_INPUT);
    ASSERT_TRUE(out && in);
    // A null media type leaves the choice of type to the two pins; the connection test expects the
    // source's RGB24 type to win.
    ASSERT_HRESULT_SUCCEEDED(graph->ConnectDirect(out.Get(), in.Get(), nullptr));
    ASSERT_HRESULT_SUCCEEDED(graph.As(&control));
    ASSERT_HRESULT_SUCCEEDED(graph->QueryInterface(IID_IMediaEvent, events.PutVoid()));
  }
  void TearDown() override {
    // Stops the graph if a test left it running, so the streaming thread ends before the members
    // below release the filters.
    if (control) control->Stop();
  }

  // Declared first so it is destroyed last, after every COM pointer below has been released.
  ComApartment com;
  ComPtr<IGraphBuilder> graph;
  TestSource* sourceObj = nullptr;
  TestRenderer* rendererObj = nullptr;
  ComPtr<IBaseFilter> source, renderer;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
};

// Pins take their references on the filter, so both reach one count, and QueryInterface for
// IUnknown must return the same pointer whichever interface it is asked through.
TEST(BaseObject, PinsCountOnTheirFilterAndShareItsIdentityRules) {
  ComApartment com;
  TestSource* s = TestSource::Create(SourceOptions{});
  ComPtr<IBaseFilter> f(static_cast<IBaseFilter*>(s));
  EXPECT_EQ(1, s->RefCount());
  ComPtr<IPin> pin = FirstPin(f.Get(), PINDIR_OUTPUT);
  ASSERT_TRUE(pin);
  EXPECT_EQ(2, s->RefCount());  // the pin's reference is the filter's
  ComPtr<IUnknown> u1, u2;
  ASSERT_HRESULT_SUCCEEDED(f->QueryInterface(IID_IUnknown, u1.PutVoid()));
  ComPtr<IMediaFilter> mf;
  ASSERT_HRESULT_SUCCEEDED(f.As(&mf));
  ASSERT_HRESULT_SUCCEEDED(mf->QueryInterface(IID_IUnknown, u2.PutVoid()));
  EXPECT_EQ(u1.Get(), u2.Get());
  ComPtr<IMemInputPin> none;
  EXPECT_EQ(E_NOINTERFACE, pin->QueryInterface(IID_IMemInputPin, none.PutVoid()));
  PIN_INFO info;
  ASSERT_HRESULT_SUCCEEDED(pin->QueryPinInfo(&info));
  EXPECT_EQ(static_cast<IBaseFilter*>(s), info.pFilter);
  EXPECT_EQ(PINDIR_OUTPUT, info.dir);
  EXPECT_STREQ(L"Out", info.achName);
  // QueryPinInfo hands back a counted filter pointer; without this release the count would stay
  // above 1.
  info.pFilter->Release();
  u1.Reset();
  u2.Reset();
  mf.Reset();
  pin.Reset();
  EXPECT_EQ(1, s->RefCount());
  // The module count is read just before the last release; it must drop by 2, once for the filter
  // and once for its pin.
  LONG before = ModuleObjectCount();
  f.Reset();  // filter and its pin are gone
  EXPECT_EQ(before - 2, ModuleObjectCount());
}

// The source has one pin named "Out" and one media type, so asking for two pins yields S_FALSE
// with one returned, and a second media type request yields S_FALSE.
TEST(BaseObject, FindPinAndEnumeratorsFollowTheRules) {
  ComApartment com;
  ComPtr<IBaseFilter> f(static_cast<IBaseFilter*>(TestSource::Create(SourceOptions{})));
  ComPtr<IPin> pin;
  EXPECT_HRESULT_SUCCEEDED(f->FindPin(L"Out", pin.Put()));
  EXPECT_EQ(VFW_E_NOT_FOUND, f->FindPin(L"Nope", pin.Put()));
  ComPtr<IEnumPins> e;
  ASSERT_HRESULT_SUCCEEDED(f->EnumPins(e.Put()));
  IPin* pins[2] = {};
  ULONG got = 0;
  EXPECT_EQ(S_FALSE, e->Next(2, pins, &got));
  EXPECT_EQ(1u, got);
  pins[0]->Release();
  // The failing FindPin was handed pin.Put(), so the pin is fetched again before it is used.
  ASSERT_HRESULT_SUCCEEDED(f->FindPin(L"Out", pin.Put()));
  ComPtr<IEnumMediaTypes> types;
  ASSERT_HRESULT_SUCCEEDED(pin->EnumMediaTypes(types.Put()));
  AM_MEDIA_TYPE* mt = nullptr;
  ASSERT_EQ(S_OK, types->Next(1, &mt, nullptr));
  EXPECT_EQ(MEDIATYPE_Video, mt->majortype);
  EXPECT_EQ(MEDIASUBTYPE_RGB24, mt->subtype);
  EXPECT_EQ(S_OK, pin->QueryAccept(mt));
  DeleteMediaType(mt);
  EXPECT_EQ(S_FALSE, types->Next(1, &mt, nullptr));
  AM_MEDIA_TYPE empty = {};
  // A zeroed type has no major type or subtype, so the pin declines it with S_FALSE, which is not
  // an error code.
  EXPECT_EQ(S_FALSE, pin->QueryAccept(&empty));
  EXPECT_EQ(E_POINTER, pin->QueryAccept(nullptr));
}

// With no graph and no connection, the filter must still move between states, including Run
// straight from Stopped.
TEST(BaseObject, StateFollowsStopPauseRunWithoutGraph) {
  ComApartment com;
  ComPtr<IBaseFilter> f(static_cast<IBaseFilter*>(TestSource::Create(SourceOptions{})));
  FILTER_STATE s;
  EXPECT_EQ(E_POINTER, f->GetState(0, nullptr));
  ASSERT_EQ(S_OK, f->GetState(0, &s));
  EXPECT_EQ(State_Stopped, s);
  EXPECT_EQ(S_OK, f->Pause());
  f->GetState(0, &s);
  EXPECT_EQ(State_Paused, s);
  EXPECT_EQ(S_OK, f->Run(0));
  f->GetState(0, &s);
  EXPECT_EQ(State_Running, s);
  EXPECT_EQ(S_OK, f->Stop());
  f->GetState(0, &s);
  EXPECT_EQ(State_Stopped, s);
  EXPECT_EQ(S_OK, f->Run(0));  // straight from Stopped
  f->GetState(0, &s);
  EXPECT_EQ(State_Running, s);
  EXPECT_EQ(S_OK, f->Stop());
}

TEST_F(GraphTest, ConnectsWithTheSourceTypeAndAnAllocatorOfThreeBuffers) {
  Build(SourceOptions{});
  ComPtr<IPin> out = FirstPin(source.Get(), PINDIR_OUTPUT);
  AM_MEDIA_TYPE mt;
  // ConnectionMediaType fills a caller-owned struct, so FreeMediaType, not DeleteMediaType,
  // releases its format block.
  ASSERT_HRESULT_SUCCEEDED(out->ConnectionMediaType(&mt));
  EXPECT_EQ(MEDIASUBTYPE_RGB24, mt.subtype);
  FreeMediaType(mt);
  ASSERT_TRUE(sourceObj->Stream()->Allocator());
  ALLOCATOR_PROPERTIES p;
  ASSERT_HRESULT_SUCCEEDED(sourceObj->Stream()->Allocator()->GetProperties(&p));
  // DecideBufferSize asks for at least the source's buffers option, and each buffer must hold one
  // 24-bit frame of kTestWidth × kTestHeight × 3 bytes.
  EXPECT_GE(p.cBuffers, 3);
  EXPECT_GE(p.cbBuffer, kTestWidth * kTestHeight * 3);
  // Connected pins refuse a second connection and disconnect only when stopped.
  ComPtr<IPin> in = FirstPin(renderer.Get(), PINDIR_INPUT);
  EXPECT_EQ(VFW_E_ALREADY_CONNECTED, out->Connect(in.Get(), nullptr));
  // Pausing through the graph makes Disconnect refuse with VFW_E_NOT_STOPPED.
  control->Pause();
  EXPECT_EQ(VFW_E_NOT_STOPPED, out->Disconnect());
  control->Stop();
}

// With 12 frames the renderer must see counters 1 to 12 in order, start times index × 333333 in
// 100 ns units (frame 3 starts at 999999), and a full RGB24 frame in each.
TEST_F(GraphTest, RunsToCompletionAndDeliversEveryFilledFrameInOrder) {
  SourceOptions o;
  o.frames = 12;
  Build(o);
  ASSERT_HRESULT_SUCCEEDED(control->Run());
  EXPECT_EQ(EC_COMPLETE, WaitEvent(events.Get(), EC_COMPLETE, 5000));
  auto seen = rendererObj->Samples();
  ASSERT_EQ(12u, seen.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(i + 1, seen[i].counter);
    EXPECT_EQ(static_cast<REFERENCE_TIME>(i + 1) * 333333, seen[i].start);
    EXPECT_EQ(kTestWidth * kTestHeight * 3, seen[i].length);
  }
  EXPECT_EQ(S_OK, control->Stop());
  // One run means one streaming thread, created once and destroyed once by Stop.
  EXPECT_EQ(1, sourceObj->Stream()->threadCreates.load());
  EXPECT_EQ(1, sourceObj->Stream()->threadDestroys.load());
}

// A filter may drop another filter's connection while that one streams; the streaming thread must
// end its stream, never use a released allocator or peer.
TEST_F(GraphTest, BreakingTheConnectionWhileStreamingEndsTheStreamCleanly) {
  // Repeated 20 times because the race between the break and the streaming thread depends on
  // timing; each round builds a new graph over the old members.
  for (int round = 0; round < 20; ++round) {
    SourceOptions o;
    o.frames = 1000000;
    Build(o);
    ASSERT_HRESULT_SUCCEEDED(control->Run());
    // Waits up to about one second, 500 × 2 ms, until at least two samples prove the thread is
    // streaming.
    for (int i = 0; i < 500 && rendererObj->Samples().size() < 2; ++i) Sleep(2);
    ASSERT_GE(rendererObj->Samples().size(), 2u) << "round " << round;
    // The stream's connection is broken directly, not through the graph, and the allocator must
    // already be gone when it returns.
    EXPECT_EQ(S_OK, sourceObj->Stream()->BreakConnect());
    EXPECT_FALSE(sourceObj->Stream()->Allocator());
    // After 20 ms for any sample in flight, the count must not grow over the next 50 ms.
    Sleep(20);
    size_t seen = rendererObj->Samples().size();
    Sleep(50);
    EXPECT_EQ(seen, rendererObj->Samples().size()) << "round " << round;
    EXPECT_HRESULT_SUCCEEDED(control->Stop());
    // Releasing these drops the old graph before the next Build replaces the filters.
    control.Reset();
    events.Reset();
    graph.Reset();
  }
}

// Chooses whether a skipped frame returns S_SKIP_DELIVERY or a plain S_OK that leaves the sample
// unfilled.
struct SkipCase {
  bool explicitSkip;
};
class SkipTest : public GraphTest, public ::testing::WithParamInterface<SkipCase> {};

// With 9 frames and skipEvery 3, indices 3, 6 and 9 are dropped, leaving 1, 2, 4, 5, 7, 8; both
// ways of skipping must give the same list.
TEST_P(SkipTest, AnUnfilledOrSkippedSampleIsNeverDelivered) {
  SourceOptions o;
  o.frames = 9;
  o.skipEvery = 3;
  o.explicitSkip = GetParam().explicitSkip;
  Build(o);
  ASSERT_HRESULT_SUCCEEDED(control->Run());
  EXPECT_EQ(EC_COMPLETE, WaitEvent(events.Get(), EC_COMPLETE, 5000));
  auto seen = rendererObj->Samples();
  std::vector<uint32_t> counters;
  for (auto& s : seen) counters.push_back(s.counter);
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 4, 5, 7, 8}), counters);
  EXPECT_EQ(10, sourceObj->Stream()->fills.load());  // 9 frames and the end
}
INSTANTIATE_TEST_SUITE_P(Both, SkipTest, ::testing::Values(SkipCase{false}, SkipCase{true}));

// FillBuffer blocks in WaitOrStop with no time limit, so only Stop can wake it; Stop must return
// within 2 seconds and leave no thread running.
TEST_F(GraphTest, StopInterruptsAFillBufferThatWaits) {
  SourceOptions o;
  o.blockForever = true;
  Build(o);
  ASSERT_HRESULT_SUCCEEDED(control->Run());
  // Polls up to about 2 seconds until the streaming thread reports that it is blocked.
  for (int i = 0; i < 200 && !sourceObj->Stream()->blocked; ++i) Sleep(10);
  ASSERT_TRUE(sourceObj->Stream()->blocked);
  DWORD t0 = GetTickCount();
  EXPECT_EQ(S_OK, control->Stop());
  EXPECT_LT(GetTickCount() - t0, 2000u);
  EXPECT_FALSE(sourceObj->Stream()->ThreadRunning());
  EXPECT_TRUE(rendererObj->Samples().empty());
}

TEST_F(GraphTest, RestartsItsStreamAfterEachStop) {
  SourceOptions o;
  o.frames = 3;
  Build(o);
  // Each Run must start a new thread, and the renderer keeps its list across runs, so it holds 3,
  // 6 and then 9 samples.
  for (int round = 1; round <= 3; ++round) {
    ASSERT_HRESULT_SUCCEEDED(control->Run());
    EXPECT_EQ(EC_COMPLETE, WaitEvent(events.Get(), EC_COMPLETE, 5000));
    ASSERT_HRESULT_SUCCEEDED(control->Stop());
    EXPECT_EQ(round, sourceObj->Stream()->threadCreates.load());
    EXPECT_EQ(round * 3u, rendererObj->Samples().size());
  }
}

// The renderer's input pin must offer an allocator, refuse a null sample with E_POINTER, and
// report the renderer flag that the graph uses to find filters that end a stream.
TEST_F(GraphTest, RendererRefusesSamplesWhileStopped) {
  Build(SourceOptions{});
  ComPtr<IPin> in = FirstPin(renderer.Get(), PINDIR_INPUT);
  ComPtr<IMemInputPin> mem;
  ASSERT_HRESULT_SUCCEEDED(in.As(&mem));
  ComPtr<IMemAllocator> alloc;
  ASSERT_HRESULT_SUCCEEDED(mem->GetAllocator(alloc.Put()));
  EXPECT_EQ(E_POINTER, mem->Receive(nullptr));
  ComPtr<IAMFilterMiscFlags> flags;
  ASSERT_HRESULT_SUCCEEDED(renderer.As(&flags));
  EXPECT_EQ(static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_RENDERER), flags->GetMiscFlags());
}

// A copy must own its own format block, equality must cover the format bytes, and a pattern with
// only the major type set must match while one with another subtype must not.
TEST(MediaTypes, CopyCompareAndPartialMatch) {
  MediaType a;
  ASSERT_HRESULT_SUCCEEDED(BuildVideoInfoType(&a, 640, 480, 16, MakeFourcc('Y', 'U', 'Y', '2'), 333333));
  EXPECT_EQ(MEDIASUBTYPE_YUY2, a->subtype);
  // YUY2 is 16 bits per pixel, so 640 × 480 × 2 = 614400 bytes.
  EXPECT_EQ(640u * 480 * 2, VideoInfo(*a)->bmiHeader.biSizeImage);
  MediaType b(a);
  EXPECT_NE(a->pbFormat, b->pbFormat);
  EXPECT_TRUE(MediaTypesEqual(*a, *b));
  // Flipping one bit in the last header byte must make the types unequal, so the comparison
  // reaches the end of the format block.
  b.Get()->pbFormat[sizeof(VIDEOINFOHEADER) - 1] ^= 1;
  EXPECT_FALSE(MediaTypesEqual(*a, *b));
  AM_MEDIA_TYPE pattern = {};
  pattern.majortype = MEDIATYPE_Video;
  EXPECT_TRUE(MatchesPartial(*a, pattern));
  EXPECT_FALSE(IsFullySpecified(pattern));
  pattern.subtype = MEDIASUBTYPE_MJPG;
  EXPECT_FALSE(MatchesPartial(*a, pattern));
  AM_MEDIA_TYPE* c = CreateMediaType(a.Get());
  ASSERT_NE(nullptr, c);
  EXPECT_TRUE(MediaTypesEqual(*a, *c));
  DeleteMediaType(c);
}

// Each DIB row is padded to 32 bits: for 161 pixels at 24 bits, (3864 + 31) / 32 × 4 = 484 bytes,
// one more than 483, so two rows take 968 bytes.
TEST(MediaTypes, DibSizesPerFormat) {
  struct Case {
    LONG w, h;
    WORD bits;
    DWORD comp;
    uint32_t size;
  } cases[] = {
      {160, 120, 24, BI_RGB, 160 * 120 * 3},
      {161, 2, 24, BI_RGB, ((161 * 24 + 31) / 32) * 4 * 2},
      {640, 480, 12, MakeFourcc('I', '4', '2', '0'), 640 * 480 * 3 / 2},
      {2592, 1944, 16, MakeFourcc('Y', 'U', 'Y', '2'), 2592 * 1944 * 2},
  };
  for (const auto& c : cases) {
    BITMAPINFOHEADER b = {};
    b.biWidth = c.w;
    b.biHeight = c.h;
    b.biBitCount = c.bits;
    b.biCompression = c.comp;
    EXPECT_EQ(c.size, DibImageSize(b)) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace qel::dshow::test
