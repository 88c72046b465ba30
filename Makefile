# Two commands do everything on a fresh machine: `make run` and `make test`.
BUILD_DIR ?= build
WINDOWS_BUILD_DIR ?= build-windows
JOBS ?= $(shell nproc)
CCACHE_DIR ?= $(HOME)/.cache/brelk-ccache
export CCACHE_DIR

.PHONY: all setup configure build run test windows windows-test sanitize tsan whole-program-long clean

all: build

setup:
	@bash tools/setup.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/src/brelk $(ARGS)

# The Windows side: cross-built with mingw-w64 (posix threads); its tests run under wine.
# Its libraries are cross-built once from Debian's source packages into ~/.cache/brelk-windows-deps.
windows: setup
	@deps=$$(JOBS=$(JOBS) bash tools/build-windows-deps.sh) && \
	  cmake -S . -B $(WINDOWS_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DBRELK_WINDOWS_DEPS=$$deps >/dev/null
	@cmake --build $(WINDOWS_BUILD_DIR) -j $(JOBS)

windows-test: windows
	@bash tools/run-tests.sh --windows $(WINDOWS_BUILD_DIR)

test: build windows-test
	@bash tools/run-tests.sh $(BUILD_DIR)

# The tests under AddressSanitizer and UndefinedBehaviorSanitizer, in a build of their own; not
# part of `make test` (it takes long). Any report ends its test with a failure; tools/lsan.supp
# silences only memory that an uninstrumented system library keeps. SANITIZE_COMPONENTS limits
# the build (as BRELK_COMPONENTS does), SANITIZE_TESTS the tests (a ctest regular expression).
SANITIZE_BUILD_DIR ?= build-sanitize
sanitize: setup
	@cmake -S . -B $(SANITIZE_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELK_ASAN=ON \
	  -DBRELK_BUILD_BENCH=OFF -DBRELK_COMPONENTS="$(or $(SANITIZE_COMPONENTS),all)" >/dev/null
	@cmake --build $(SANITIZE_BUILD_DIR) -j $(JOBS)
	@ASAN_OPTIONS="$${ASAN_OPTIONS:-abort_on_error=1}" UBSAN_OPTIONS="$${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}" \
	  LSAN_OPTIONS="$${LSAN_OPTIONS:-suppressions=$(CURDIR)/tools/lsan.supp}" \
	  bash tools/run-tests.sh $(SANITIZE_BUILD_DIR) $(if $(SANITIZE_TESTS),-R '$(SANITIZE_TESTS)')

# The threaded parts under ThreadSanitizer, in a build of their own; not part of `make test` (it
# takes long). Any report ends its test with a failure; tools/tsan.supp silences only accesses made
# inside the uninstrumented system libraries. TSAN_COMPONENTS limits the build (default: the
# renderer's components), TSAN_TESTS the tests (default: the frame queues on fakes, the
# application on lavapipe and the renderer's other threaded parts; empty runs every test of the
# build). The runtime's guest threads, message queues, events, timers and save writer:
#   make tsan TSAN_COMPONENTS="lib/V64OvivavEzodizo/libzirera;lib/V64OvivavEzodizo/vesper" TSAN_TESTS=
TSAN_BUILD_DIR ?= build-tsan
TSAN_COMPONENTS ?= render-interface;renderer
TSAN_TESTS ?= ^(FrameCounter|FrameQueues|FullSyncHandOver|PresentQueue|ScreenUpdate|WorkloadParameters|WorkloadQueue|SharedQueueResources|WorkloadRenderer|WorkloadRendererFrame|PresentOnDevice|PresentContents|ApplicationOnDevice|ApplicationFrames|InspectorOverFrames)\.|$(TSAN_RENDERER_THREADS)
# The renderer's other threaded parts: uploads, caches, workers and the device used from threads.
TSAN_RENDERER_THREADS = ^(BufferUploader\w*|CacheThreads|UploadThread|UploadStaging|RenderWorker\w*|ProfilingTimer\w*|RasterShaderCache|RasterShaderUber|TextureCache|Thread|SleepUntil|TextureSteps|VulkanDeviceTest)\.
tsan: setup
	@cmake -S . -B $(TSAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELK_TSAN=ON \
	  -DBRELK_BUILD_BENCH=OFF -DBRELK_COMPONENTS="$(or $(TSAN_COMPONENTS),all)" >/dev/null
	@cmake --build $(TSAN_BUILD_DIR) -j $(JOBS)
	@TSAN_OPTIONS="$${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1} suppressions=$(CURDIR)/tools/tsan.supp" \
	  bash tools/run-tests.sh $(TSAN_BUILD_DIR) $(if $(TSAN_TESTS),-R '$(TSAN_TESTS)')

# The whole program on the synthetic cartridge along its long timeline (the attract cycle through
# its first entries), in real time (speed 1, every frame drawn), through the first period of an
# exhibition game, in a game of user 0's team against the computer and in a series continued from
# the Controller Pak by a second run, and the game's recorded frames with the graphics settings a
# player changes; `make test` runs the short timeline, a short match segment and the frames at the
# native resolution. The real-time runs go alone: beside the other tests the software GPU cannot
# keep up with real time.
whole-program-long: build
	@BRELK_LONG_TIMELINE=1 bash tools/run-tests.sh $(BUILD_DIR) -R '^WholeProgram\.(RealTimeTimeline|ExhibitionMatchRealTime)$$' -j 1
	@BRELK_LONG_TIMELINE=1 bash tools/run-tests.sh $(BUILD_DIR) \
	  -R '^(WholeProgram\.(LongTimeline|ExhibitionMatchPeriod|HumanTeamMatch|SeriesTimeline)|GamePictures\.(AlongTheLongTimeline|InAMatch|InAMatchWidened)|Settings/.*|GameFramesPipelines\..*|GameFramesReplay\..*|InterpolatedFrames\..*|TextureReplacement\..*)$$'

clean:
	rm -rf $(BUILD_DIR) $(WINDOWS_BUILD_DIR) $(SANITIZE_BUILD_DIR) $(TSAN_BUILD_DIR)
