@ The demo kernel: a small ARM program in the zImage format (the magic at
@ 0x24, its start and end words after it) that reports on the debug UART
@ what a kernel gets from the loader: r0, r1, r2, the device tree's magic,
@ model and /chosen bootargs or else the ATAG list, the processor mode, and
@ whether the MMU and the data cache are off; then it halts. It runs from
@ any address (every reference is relative to the program counter).

	.syntax unified
	.arm
	.text

	.equ	UART_BASE, 0x80074000
	.equ	UART_DR, 0x00
	.equ	UART_FR, 0x18
	.equ	UART_FR_TXFF, 1 << 5

	.equ	FDT_MAGIC, 0xd00dfeed
	.equ	FDT_BEGIN_NODE, 1
	.equ	FDT_END_NODE, 2
	.equ	FDT_PROP, 3
	.equ	FDT_NOP, 4
	.equ	FDT_END, 9
	.equ	ATAG_CORE, 0x54410001
	.equ	ATAG_MEM, 0x54410002
	.equ	ATAG_CMDLINE, 0x54410009

	.global	_start
_start:
	.rept	8
	mov	r0, r0
	.endr
	b	entry
	.word	0x016f2818		@ zImage magic
	.word	_start			@ start of the image (linked at 0)
	.word	_image_end		@ its end: the size

entry:
	@ A stack of its own, below the image: nothing a loader leaves in sp
	@ may be relied on.
	adr	sp, _start
	mov	r4, r0
	mov	r5, r1
	mov	r6, r2
	ldr	r7, =UART_BASE

	adrl	r0, s_banner
	bl	puts
	adrl	r0, s_r0
	mov	r1, r4
	bl	put_label_hex
	adrl	r0, s_r1
	mov	r1, r5
	bl	put_label_hex
	adrl	r0, s_r2
	mov	r1, r6
	bl	put_label_hex

	@ The boot description at r2: a device tree (big-endian magic) or an
	@ ATAG list (its first tag is ATAG_CORE).
	ldr	r0, [r6]
	bl	be32
	ldr	r1, =FDT_MAGIC
	cmp	r0, r1
	beq	show_tree
	ldr	r0, [r6, #4]
	ldr	r1, =ATAG_CORE
	cmp	r0, r1
	beq	show_atags
	adrl	r0, s_nodesc
	bl	puts
	b	show_cpu

show_tree:
	adrl	r0, s_magic
	ldr	r1, =FDT_MAGIC
	bl	put_label_hex
	ldr	r0, [r6, #4]		@ totalsize: the end of the walk
	bl	be32
	add	r11, r6, r0
	ldr	r0, [r6, #8]		@ off_dt_struct
	bl	be32
	add	r8, r6, r0
	ldr	r0, [r6, #12]		@ off_dt_strings
	bl	be32
	add	r9, r6, r0
	mov	r10, #0			@ depth
	mov	r12, #0			@ 1 while inside /chosen
tree_next:
	cmp	r8, r11
	bhs	tree_done
	ldr	r0, [r8], #4
	bl	be32
	cmp	r0, #FDT_BEGIN_NODE
	beq	tree_begin
	cmp	r0, #FDT_END_NODE
	beq	tree_end_node
	cmp	r0, #FDT_PROP
	beq	tree_prop
	cmp	r0, #FDT_NOP
	beq	tree_next
	b	tree_done		@ FDT_END or a token it does not know

tree_begin:
	add	r10, r10, #1
	cmp	r10, #2
	bne	1f
	mov	r0, r8
	adrl	r1, s_chosen
	bl	name_is
	mov	r12, r0
1:	ldrb	r0, [r8], #1		@ past the name and its NUL, to a word
	cmp	r0, #0
	bne	1b
	add	r8, r8, #3
	bic	r8, r8, #3
	b	tree_next

tree_end_node:
	cmp	r10, #2
	moveq	r12, #0
	sub	r10, r10, #1
	b	tree_next

tree_prop:
	ldr	r0, [r8]		@ value length
	bl	be32
	push	{r0}
	ldr	r0, [r8, #4]		@ name offset
	bl	be32
	add	r1, r9, r0
	add	r8, r8, #8		@ the value
	cmp	r10, #1
	bne	2f
	mov	r0, r1
	adrl	r1, s_model_name
	bl	name_is
	cmp	r0, #0
	beq	3f
	adrl	r0, s_model
	bl	puts
	mov	r0, r8
	bl	puts
	adrl	r0, s_crlf
	bl	puts
	b	3f
2:	cmp	r10, #2
	cmpeq	r12, #1
	bne	3f
	mov	r0, r1
	adrl	r1, s_bootargs_name
	bl	name_is
	cmp	r0, #0
	beq	3f
	adrl	r0, s_bootargs
	bl	puts
	mov	r0, r8
	bl	puts
	adrl	r0, s_crlf
	bl	puts
3:	pop	{r0}
	add	r8, r8, r0
	add	r8, r8, #3
	bic	r8, r8, #3
	b	tree_next
tree_done:
	b	show_cpu

show_atags:
	mov	r8, r6
	mov	r9, #0			@ tags shown: the walk ends after 64
atag_next:
	ldr	r0, [r8]		@ size in words
	cmp	r0, #0
	beq	atag_none
	cmp	r0, #2
	blo	atag_done
	add	r9, r9, #1
	cmp	r9, #64
	bhi	atag_done
	adrl	r0, s_atag
	ldr	r1, [r8, #4]
	bl	put_label_hex
	ldr	r1, [r8, #4]
	ldr	r2, =ATAG_MEM
	cmp	r1, r2
	bne	1f
	adrl	r0, s_mem_size
	ldr	r1, [r8, #8]
	bl	put_label_hex
	adrl	r0, s_mem_start
	ldr	r1, [r8, #12]
	bl	put_label_hex
	b	2f
1:	ldr	r2, =ATAG_CMDLINE
	cmp	r1, r2
	bne	2f
	adrl	r0, s_cmdline
	bl	puts
	add	r0, r8, #8
	bl	puts
	adrl	r0, s_crlf
	bl	puts
2:	ldr	r0, [r8]
	add	r8, r8, r0, lsl #2
	b	atag_next
atag_none:
	adrl	r0, s_atag_none
	bl	puts
atag_done:

show_cpu:
	mrs	r1, cpsr
	and	r1, r1, #0x1f
	adrl	r0, s_mode
	bl	put_label_hex
	mrc	p15, 0, r8, c1, c0, 0	@ control register
	tst	r8, #1
	adrleq	r0, s_mmu_off
	adrlne	r0, s_mmu_on
	bl	puts
	tst	r8, #4
	adrleq	r0, s_dcache_off
	adrlne	r0, s_dcache_on
	bl	puts
	adrl	r0, s_halt
	bl	puts
halt:
	mov	r0, #0
	mcr	p15, 0, r0, c7, c0, 4	@ wait for interrupt
	b	halt

@ r0: a big-endian word as loaded; returns it in host order (r1 is used).
be32:
	eor	r1, r0, r0, ror #16
	bic	r1, r1, #0xff0000
	mov	r0, r0, ror #8
	eor	r0, r0, r1, lsr #8
	bx	lr

@ r0, r1: two NUL-terminated names; r0 = 1 when the first equals the
@ second or is the second followed by "@" and a unit address, else 0.
name_is:
	push	{r2, r3}
1:	ldrb	r2, [r0], #1
	ldrb	r3, [r1], #1
	cmp	r3, #0
	beq	2f
	cmp	r2, r3
	beq	1b
	mov	r0, #0
	pop	{r2, r3}
	bx	lr
2:	cmp	r2, #0
	cmpne	r2, #'@'
	moveq	r0, #1
	movne	r0, #0
	pop	{r2, r3}
	bx	lr

@ r0: the character to send (r1, r2 are used).
putc:
1:	ldr	r1, [r7, #UART_FR]
	tst	r1, #UART_FR_TXFF
	bne	1b
	str	r0, [r7, #UART_DR]
	bx	lr

@ r0: a NUL-terminated text.
puts:
	push	{r3, lr}
	mov	r3, r0
1:	ldrb	r0, [r3], #1
	cmp	r0, #0
	beq	2f
	bl	putc
	b	1b
2:	pop	{r3, pc}

@ r0: a label, r1: a number; prints the label, "0x", eight hex digits and
@ a line end.
put_label_hex:
	push	{r3, r4, lr}
	mov	r4, r1
	bl	puts
	mov	r0, #'0'
	bl	putc
	mov	r0, #'x'
	bl	putc
	mov	r3, #28
1:	mov	r0, r4, lsr r3
	and	r0, r0, #0xf
	cmp	r0, #10
	addlo	r0, r0, #'0'
	addhs	r0, r0, #'a' - 10
	bl	putc
	subs	r3, r3, #4
	bpl	1b
	adrl	r0, s_crlf
	bl	puts
	pop	{r3, r4, pc}

	.ltorg

s_banner:	.asciz	"vexmoor demo kernel\r\n"
s_r0:		.asciz	"r0="
s_r1:		.asciz	"r1="
s_r2:		.asciz	"r2="
s_magic:	.asciz	"dtb magic="
s_model:	.asciz	"model="
s_bootargs:	.asciz	"bootargs="
s_chosen:	.asciz	"chosen"
s_model_name:	.asciz	"model"
s_bootargs_name: .asciz	"bootargs"
s_nodesc:	.asciz	"no device tree and no ATAG list at r2\r\n"
s_atag:		.asciz	"atag="
s_mem_size:	.asciz	"mem size="
s_mem_start:	.asciz	"mem start="
s_cmdline:	.asciz	"cmdline="
s_atag_none:	.asciz	"atag none\r\n"
s_mode:		.asciz	"mode="
s_mmu_off:	.asciz	"mmu off\r\n"
s_mmu_on:	.asciz	"mmu on\r\n"
s_dcache_off:	.asciz	"dcache off\r\n"
s_dcache_on:	.asciz	"dcache on\r\n"
s_halt:		.asciz	"halting\r\n"
s_crlf:		.asciz	"\r\n"

	.balign	4
_image_end:
