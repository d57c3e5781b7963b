# Sourced by the benchmark scripts that play the simulated board's console:
# sets SIM (the simulator, build/sim/vexmoor unless given), puts the system
# tool folders on PATH and makes $work, a scratch folder removed at exit.
# bench_console CARD prints the first steps of a console script with CARD
# in the slot and the card's counters on: stop the autoboot, set the prompt
# to "bench:/ ".
SIM=${SIM:-build/sim/vexmoor}
PATH=$PATH:/sbin:/usr/sbin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bench_console() {
	cat <<SCRIPT
board --sd $1 --sd-stats
limit 600
wait Hit any key to stop autoboot
key enter
wait \\e[0m 
type PS1='bench:\\\\w '
wait \\nbench:/ 
SCRIPT
}
