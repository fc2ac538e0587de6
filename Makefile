# make        set-up and build (build/gridweaver)
# make run    set-up, build, start the program (make run ARGS='--wrap -o x.prn')
# make test   set-up with the test tools, sanitizer build, every test
# make bench  set-up with the bench tools, build, throughput and memory figures
# make install [PREFIX=/usr/local]   build, then install stripped below PREFIX (DESTDIR too)
# make package                       build, then the Debian package build/gridweaver_*.deb

# What building and running need; the tests and the benchmarks add their own
# tools (each checked against what tests/ and bench/ run).
RUN_PACKAGES := cmake ninja-build g++ pkg-config libncurses-dev libcli11-dev \
                libcairo2-dev libpng-dev libcups2-dev libhyphen-dev libpappl-dev \
                libsdl2-dev zlib1g-dev libicu-dev \
                fonts-dejavu-core hyphen-en-us console-setup-linux
# GoogleTest; tmux drives the terminal, a private cupsd (cups, cups-daemon,
# lpadmin and cupstestppd of cups-client) the spooler tests, ipptool the
# printer application's conformance, pdftotext the preview, dpkg-dev and
# file the package, groff and man the man pages, hyphen-de and hyphen-fr
# the hyphenation of other languages, setpriv and unshare (util-linux) and
# ip (iproute2) the printer application's other users and a network of its
# own.
TEST_PACKAGES := libgtest-dev tmux cups cups-daemon cups-client cups-ipp-utils \
                 poppler-utils dpkg-dev file groff-base man-db hyphen-de hyphen-fr \
                 util-linux iproute2
# hyperfine, time, jq and bc take the figures; fmt's rival par, the texts
# of fortunes and of the bash man page (col of bsdextrautils), pdfinfo, tmux
# for the interactive job, python3 for the tables.
BENCH_PACKAGES := hyperfine time jq bc par fortunes bsdextrautils man-db poppler-utils \
                  tmux python3
# make package: dpkg-shlibdeps and file.
PACKAGE_PACKAGES := dpkg-dev file

# Options for the program under make run: make run ARGS='--wrap -o x.prn'
ARGS ?=

PREFIX ?= /usr/local

.PHONY: all setup setup-test setup-bench setup-package build run test bench clean format \
        install package

all: build

# Installs the Debian packages of $(1) that are missing (as root), or prints
# the apt-get line that would and stops.
define install_missing
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null || exit 1; \
	  else \
	    echo "These Debian packages are missing. Install them with:"; \
	    echo "  sudo apt-get install -y$$missing"; \
	    exit 1; \
	  fi; \
	fi
endef

setup:
	$(call install_missing,$(RUN_PACKAGES))

setup-test:
	$(call install_missing,$(RUN_PACKAGES) $(TEST_PACKAGES))

setup-bench:
	$(call install_missing,$(RUN_PACKAGES) $(BENCH_PACKAGES))

setup-package:
	$(call install_missing,$(RUN_PACKAGES) $(PACKAGE_PACKAGES))

build: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release

run: build
	./build/gridweaver $(ARGS)

test: setup-test
	@cmake --preset test >/dev/null
	@cmake --build --preset test
	@ctest --preset test

# Stripped: the debug information of the optimised build stays in build/.
install: build
	cmake --install build --prefix "$(PREFIX)" --strip

package: setup-package build
	cd build && cpack -G DEB

bench: setup-bench build
	bash bench/run.sh
	bash bench/fill.sh
	bash bench/modern.sh

format:
	clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp')

clean:
	rm -rf build build-test
