/* The loader's linker-built tables in the simulated board's program, placed
   after the data with the same names and order as on the board. */
SECTIONS
{
	.vexmoor_cmd : {
		. = ALIGN(8);
		__vexmoor_cmd_start = .;
		KEEP(*(SORT_BY_NAME(.vexmoor_cmd.*)))
		__vexmoor_cmd_end = .;
	}
	.vexmoor_initcalls : {
		. = ALIGN(8);
		__vexmoor_initcalls_start = .;
		KEEP(*(SORT_BY_NAME(.vexmoor_initcalls.*)))
		__vexmoor_initcalls_end = .;
	}
}
INSERT AFTER .data;
