# make        set-up and build (build/gridweaver)
# make run    set-up, build, start the program
# make test   set-up, sanitizer build, every test
# make bench  set-up, build, throughput and memory figures
# make install [PREFIX=/usr/local]   build, then install below PREFIX (DESTDIR too)
# make package                       build, then the Debian package build/gridweaver_*.deb

DEB_PACKAGES := cmake ninja-build g++ pkg-config libncurses-dev libcli11-dev \
                libgtest-dev libcairo2-dev fonts-dejavu-core libcups2-dev \
                cups cups-client cups-daemon tmux poppler-utils hyperfine \
                time jq dpkg-dev file groff-base man-db libhyphen-dev hyphen-en-us \
                hyphen-de hyphen-fr par libpng-dev libpappl-dev cups-ipp-utils \
                libsdl2-dev console-setup-linux zlib1g-dev fortunes libicu-dev

PREFIX ?= /usr/local

.PHONY: all setup build run test bench clean format install package

all: build

setup:
	@missing=""; \
	for p in $(DEB_PACKAGES); do \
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

build: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release

run: build
	./build/gridweaver

test: setup
	@cmake --preset test >/dev/null
	@cmake --build --preset test
	@ctest --preset test

install: build
	cmake --install build --prefix "$(PREFIX)"

package: build
	cd build && cpack -G DEB

bench: build
	bash bench/run.sh
	bash bench/fill.sh

format:
	clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp')

clean:
	rm -rf build build-test
