# make demo   installs what is missing, builds, makes the demo database and runs one batch.
# make test   installs what is missing, builds with sanitizers and runs every test.
JOBS ?= $(shell nproc)
BUILD ?= build
TEST_BUILD ?= build-test
PREFIX ?= /usr/local

.PHONY: all setup build demo test bench screenshots install clean format

all: build

setup:
	@scripts/setup.sh

# The program alone: the tests are built by `make test`, the benchmarks by `make bench`.
build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target ech31

demo: build
	@scripts/demo.sh $(BUILD)/ech31

test: setup
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DECH31_SANITIZE=ON -DECH31_WERROR=ON >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS)
	@ECH31_TEST_EXTRA=1 scripts/test.sh $(TEST_BUILD)

bench: build
	@scripts/bench.sh $(BUILD)
	@scripts/bench_desktop.sh $(BUILD)

# Pictures of every window with demo data in out/screens/ (offscreen: no display needed).
screenshots: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target ech31 test_desktop
	mkdir -p out/screens
	ECH31_SCREENS_DIR=$(CURDIR)/out/screens QT_QPA_PLATFORM=offscreen \
	  $(BUILD)/test_desktop --gtest_filter='Screenshots.*' --gtest_brief=1

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

format:
	clang-format -i $$(git ls-files '*.cc' '*.h')

clean:
	rm -rf $(BUILD) $(TEST_BUILD) out
