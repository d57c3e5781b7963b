// The simulated VKR-20410 (sim/board.cpp): every model of its SoC and of
// the parts on the board (the card in the slot, the I2C bus and its
// EEPROM), made afresh each time the board starts and on the bus for as
// long as the board lives.
#pragma once

#include <memory>

namespace sim {

struct options;
class clkctrl;
class sdcard;
class board;

// The board the options describe. Its models answer at the SoC's addresses,
// so there is one board at a time.
std::unique_ptr<board> make_board(const options &opts);

class board {
public:
	~board();
	board(const board &) = delete;
	board &operator=(const board &) = delete;

	// The card in the slot (null: the slot is empty).
	sdcard *card() const;
	// The clock controller, whose ssp0 clock drives the card's port.
	clkctrl &clocks() const;

private:
	struct parts;
	friend std::unique_ptr<board> make_board(const options &opts);
	board();

	std::unique_ptr<parts> parts_;
};

} // namespace sim
