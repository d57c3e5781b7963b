/* The image header at offset 0. The boot ROM enters here; the layout is
   fixed because file type detection and other loaders recognise an image of
   this program by it. Only position-independent branches: the header runs
   wherever the image was put. */

	.section .image_header, "ax"
	.arm
	.balign 4

	.global start
	.type start, %function
start:
	b	.Lreset			/* 0x00 */
1:	b	1b			/* 0x04 undefined instruction */
1:	b	1b			/* 0x08 software interrupt */
1:	b	1b			/* 0x0c prefetch abort */
1:	b	1b			/* 0x10 data abort */
1:	b	1b			/* 0x14 reserved */
1:	b	1b			/* 0x18 IRQ */
1:	b	1b			/* 0x1c FIQ */
	.ascii	"vexmoor\0"		/* 0x20 magic */
	.word	start			/* 0x28 link address */
	.word	__vexmoor_image_size	/* 0x2c bytes up to the zero-initialised data */
	.rept	8			/* 0x30 reserved */
	.word	0x55555555
	.endr
.Lreset:
	b	vexmoor_arm_reset_vector	/* 0x50 */
	.size start, . - start
