# The README's commands. Everything installs what it needs first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release

.PHONY: deps configure build run test sanitize fuzz server shots bench clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	cd $(CURDIR) && MORVATEL_NO_UPDATE_CHECK=$${MORVATEL_NO_UPDATE_CHECK:-1} MORVATEL_NO_SKIN_IMPORT=$${MORVATEL_NO_SKIN_IMPORT:-1} $(BUILD_DIR)/morvatel

test: build
	cd $(BUILD_DIR) && MORVATEL_NO_SKIN_IMPORT=$${MORVATEL_NO_SKIN_IMPORT:-1} ctest --output-on-failure -j $(JOBS) --timeout 600

# AddressSanitizer and UndefinedBehaviorSanitizer over every test, in a folder
# of its own; the first report fails the run.
SANITIZE_DIR ?= build-sanitize
sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja $(CMAKE_FLAGS) -DMORVATEL_SANITIZE=ON
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && ASAN_OPTIONS=$${ASAN_OPTIONS:-strict_init_order=1:check_initialization_order=1} \
	  UBSAN_OPTIONS=$${UBSAN_OPTIONS:-print_stacktrace=1} ctest --output-on-failure -j $(JOBS) --timeout 1200

# Every fuzz target under libFuzzer, AddressSanitizer and UBSan (clang-16), in a
# folder of its own: FUZZ_SECONDS a target (60), FUZZ_TARGETS for a subset.
fuzz: deps
	bash scripts/fuzz.sh

server: build
	MORVATEL_NO_UPDATE_CHECK=$${MORVATEL_NO_UPDATE_CHECK:-1} $(BUILD_DIR)/morvatel --server --port $${MORVATEL_WS_PORT:-6767}

shots: build
	mkdir -p shots
	MORVATEL_NO_UPDATE_CHECK=1 MORVATEL_NO_SKIN_IMPORT=$${MORVATEL_NO_SKIN_IMPORT:-1} $(BUILD_DIR)/morvatel --screenshot shots/world.png
	MORVATEL_NO_UPDATE_CHECK=1 MORVATEL_NO_SKIN_IMPORT=$${MORVATEL_NO_SKIN_IMPORT:-1} $(BUILD_DIR)/morvatel --shot-lobby shots/lobby

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) build-fuzz
