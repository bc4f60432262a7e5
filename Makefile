.PHONY: run test bench fuzz setup build

setup:
	bash scripts/setup.sh

build: setup
	bash scripts/build.sh

run: setup
	bash scripts/run.sh

test: setup
	bash scripts/test.sh

bench: setup
	bash scripts/bench.sh

fuzz: setup
	bash scripts/fuzz.sh
