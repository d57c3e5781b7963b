/* The board image: one load region at the link address, in this order:
   header, exception vectors, code, read-only data, initialised data, the
   command table and the start-up function table. The zero-initialised data
   follows and is not part of the image file. */

OUTPUT_FORMAT("elf32-littlearm", "elf32-littlearm", "elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(start)

SECTIONS
{
	/* libgcc's own unwind tables: nothing unwinds in the loader. */
	/DISCARD/ : {
		*libgcc.a:*(.ARM.exidx .ARM.exidx.* .ARM.extab .ARM.extab.* .eh_frame .eh_frame.*)
	}

	. = 0x43000000;
	_text = .;
	_stext = .;

	.text : {
		KEEP(*(.image_header))
		. = ALIGN(4);
		__exceptions_start = .;
		KEEP(*(.exception_vectors))
		__exceptions_stop = .;
		*(.text .text.*)
		*(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
	}

	/* Run-time type information: none may be linked in. Listed before the
	   read-only data, whose patterns would take it otherwise. */
	.rtti : {
		KEEP(*(.rodata._ZTI* .rodata._ZTS* .data.rel.ro._ZTI* .data.rel.ro._ZTS*))
		KEEP(*(.data._ZTI* .data._ZTS*))
	}

	.rodata : {
		. = ALIGN(4);
		*(.rodata .rodata.*)
	}
	. = ALIGN(4);
	_etext = .;

	.data : {
		_sdata = .;
		*(.data .data.*)
		*(.data.rel.ro .data.rel.ro.*)
		. = ALIGN(4);
		_edata = .;
	}

	.vexmoor_cmd : {
		. = ALIGN(4);
		__vexmoor_cmd_start = .;
		KEEP(*(SORT_BY_NAME(.vexmoor_cmd.*)))
		__vexmoor_cmd_end = .;
	}

	.vexmoor_initcalls : {
		. = ALIGN(4);
		__vexmoor_initcalls_start = .;
		KEEP(*(SORT_BY_NAME(.vexmoor_initcalls.*)))
		__vexmoor_initcalls_end = .;
	}

	/* The image ends with the start-up function table. */
	__bss_start = .;
	__vexmoor_image_size = ABSOLUTE(__bss_start) - ABSOLUTE(_text);

	.bss (NOLOAD) : {
		*(.bss .bss.*)
		*(COMMON)
		. = ALIGN(4);
	}
	__bss_stop = .;

	/* Global constructors and destructors: none may be linked in. Kept, so
	   that the assertions below see them instead of the garbage collector
	   dropping them together with the constructors they would have run. */
	.ctors_dtors (NOLOAD) : {
		KEEP(*(.preinit_array .preinit_array.*))
		KEEP(*(.init_array .init_array.*))
		KEEP(*(.fini_array .fini_array.*))
		KEEP(*(.ctors .ctors.*))
		KEEP(*(.dtors .dtors.*))
		KEEP(*(.init .fini))
	}

	/* Exception and unwind tables: none may be linked in. */
	.unwind_tables (NOLOAD) : {
		KEEP(*(.ARM.exidx .ARM.exidx.* .ARM.extab .ARM.extab.*))
		KEEP(*(.eh_frame .eh_frame.* .eh_frame_hdr .gcc_except_table .gcc_except_table.*))
	}
}

ASSERT(start == 0x43000000, "the image header must be at the link address")
ASSERT(__exceptions_stop - __exceptions_start == 0x38, "the exception vector block must be 0x38 bytes")
ASSERT(SIZEOF(.rtti) == 0, "run-time type information is linked in")
ASSERT(SIZEOF(.ctors_dtors) == 0, "a global constructor or destructor is linked in")
ASSERT(SIZEOF(.unwind_tables) == 0, "an exception or unwind table is linked in")
ASSERT(__bss_start % 4 == 0 && __bss_stop % 4 == 0, "the zero-initialised data must be word-aligned")
