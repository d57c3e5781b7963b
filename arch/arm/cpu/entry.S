/* The way from the board's reset code to the first C++ code, and the move of
   the image to its link address. Nothing here writes a global variable
   before the image is at its link address and the zero-initialised data is
   cleared: a write would land in the copy about to be overwritten, or be
   cleared with the zero-initialised data. */

	.arm
	.section .text.vexmoor_entry, "ax"
	.balign 4

/* void vexmoor_arm_entry(u32 membase, u32 memsize, u32 boarddata)
   The stack starts 16 bytes below the end of SDRAM. The arguments go on to
   __start unchanged. */
	.global vexmoor_arm_entry
	.type vexmoor_arm_entry, %function
vexmoor_arm_entry:
	add	sp, r0, r1
	sub	sp, sp, #16
	mov	r3, #0
	mcr	p15, 0, r3, c7, c6, 0		/* invalidate the whole data cache */
	bl	__start
1:	b	1b
	.size vexmoor_arm_entry, . - vexmoor_arm_entry

/* unsigned long get_runtime_offset(void)
   The link address of this function minus the address it runs at. */
	.global get_runtime_offset
	.type get_runtime_offset, %function
get_runtime_offset:
	sub	r1, pc, #8			/* pc reads as this instruction + 8 */
	ldr	r0, =get_runtime_offset
	sub	r0, r0, r1
	bx	lr
	.size get_runtime_offset, . - get_runtime_offset

/* The move of the image, run from a copy on the stack: where the image runs
   and where it is linked may overlap, so the code doing the move must lie
   outside both. Position-independent and free of memory accesses other
   than the move itself.
   In: r0 destination, r1 source, r2 length (a multiple of 4), r3 where to
   continue afterwards. */
	.balign 8
image_move:
	cmp	r0, r1
	bhi	3f
	/* The destination lies below the source: copy from the start. */
	cmp	r2, #0
	beq	5f
1:	ldr	r12, [r1], #4
	str	r12, [r0], #4
	subs	r2, r2, #4
	bne	1b
	b	5f
	/* The destination lies above the source: copy from the end. */
3:	add	r0, r0, r2
	add	r1, r1, r2
	cmp	r2, #0
	beq	5f
4:	ldr	r12, [r1, #-4]!
	str	r12, [r0, #-4]!
	subs	r2, r2, #4
	bne	4b
5:	mov	r12, #0
	mcr	p15, 0, r12, c7, c10, 4		/* drain the write buffer */
	mcr	p15, 0, r12, c7, c5, 0		/* invalidate the instruction cache */
	bx	r3
	.balign 8
image_move_end:
#define IMAGE_MOVE_SIZE (image_move_end - image_move)

/* void setup_c(void)
   Moves the image to its link address if it runs elsewhere, clears the
   zero-initialised data, cleans and invalidates the caches and returns into
   the copy at the link address: to the caller's return address plus the
   runtime offset. */
	.global setup_c
	.type setup_c, %function
setup_c:
	push	{r4, lr}
	bl	get_runtime_offset
	mov	r4, r0
	cmp	r0, #0
	beq	clear_bss

	/* Put the move routine on the stack and run it there. */
	sub	sp, sp, #IMAGE_MOVE_SIZE
	adr	r0, image_move
	mov	r1, sp
	mov	r2, #IMAGE_MOVE_SIZE
1:	ldr	r3, [r0], #4
	str	r3, [r1], #4
	subs	r2, r2, #4
	bne	1b
	mov	r0, #0
	mcr	p15, 0, r0, c7, c10, 4		/* drain the write buffer */
	mcr	p15, 0, r0, c7, c5, 0		/* invalidate the instruction cache */

	ldr	r0, =start			/* destination: the link address */
	sub	r1, r0, r4			/* source: where the image runs */
	ldr	r2, =__bss_start
	sub	r2, r2, r0			/* up to the zero-initialised data */
	ldr	r3, =relocated			/* continue in the moved copy */
	mov	r12, sp
	bx	r12

relocated:
	add	sp, sp, #IMAGE_MOVE_SIZE
clear_bss:
	ldr	r0, =__bss_start
	ldr	r1, =__bss_stop
	mov	r2, #0
1:	cmp	r0, r1
	strlo	r2, [r0], #4
	blo	1b

1:	mrc	p15, 0, APSR_nzcv, c7, c14, 3	/* test, clean and invalidate the data cache */
	bne	1b
	mov	r0, #0
	mcr	p15, 0, r0, c7, c5, 0		/* invalidate the instruction cache */
	mcr	p15, 0, r0, c7, c10, 4		/* drain the write buffer */

	mov	r0, r4
	pop	{r4, lr}
	add	lr, lr, r0
	bx	lr
	.size setup_c, . - setup_c
	.ltorg
