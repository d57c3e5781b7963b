/* The exception vectors and the entry code that turns an exception into a
   call of its handler with the saved registers. The vector block is copied
   to the vector page by the MMU set-up, so it reaches its entry code only
   through the address words that travel with it. */

	.arm

#define PSR_F 0x40
#define PSR_I 0x80
#define PSR_MODE_SVC 0x13

	/* pt_regs: r0 to r12, sp, lr, pc, cpsr and a spare word */
#define S_SP (13 * 4)
#define S_FRAME_SIZE (18 * 4)

	.section .exception_vectors, "ax"
	.balign 4
1:	b	1b				/* reset */
	ldr	pc, .Lundefined_instruction
	ldr	pc, .Lsoftware_interrupt
	ldr	pc, .Lprefetch_abort
	ldr	pc, .Ldata_abort
1:	b	1b				/* reserved */
	ldr	pc, .Lirq
	ldr	pc, .Lfiq
.Lundefined_instruction:
	.word	undefined_instruction_entry
.Lsoftware_interrupt:
	.word	software_interrupt_entry
.Lprefetch_abort:
	.word	prefetch_abort_entry
.Ldata_abort:
	.word	data_abort_entry
.Lirq:
	.word	irq_entry
.Lfiq:
	.word	fiq_entry

/* The return address and status of the exception mode wait here while the
   registers are saved on the supervisor stack; the exception modes have no
   stack of their own. */
	.section .bss.exception_save, "aw", %nobits
	.balign 4
exception_save:
	.space	8

/* Stores the supervisor registers of the interrupted code and the saved
   return address and status as a pt_regs on the supervisor stack, then calls
   the handler with it. In the exception mode its banked stack pointer is
   free to point at the save area. The pc saved is where execution would
   resume: the instruction after an undefined one, the aborted instruction
   itself after an abort, the interrupted instruction after an IRQ or FIQ. */
	.macro	exception_entry name, handler, correction
	.section .text.\name, "ax"
	.balign 4
\name:
	ldr	sp, =exception_save
	.if	\correction
	sub	lr, lr, #\correction
	.endif
	str	lr, [sp]
	mrs	lr, spsr
	str	lr, [sp, #4]
	msr	cpsr_c, #(PSR_I | PSR_F | PSR_MODE_SVC)
	sub	sp, sp, #S_FRAME_SIZE
	stmia	sp, {r0 - r12}
	ldr	r4, =exception_save
	ldmia	r4, {r2, r3}			/* pc, cpsr */
	add	r0, sp, #S_FRAME_SIZE		/* sp as it was */
	mov	r1, lr
	mov	r5, #0
	add	r4, sp, #S_SP
	stmia	r4, {r0 - r3, r5}
	mov	r0, sp
	bic	sp, sp, #7
	bl	\handler
1:	b	1b
	.ltorg
	.endm

	exception_entry undefined_instruction_entry, do_undefined_instruction, 0
	exception_entry prefetch_abort_entry, do_prefetch_abort, 4
	exception_entry data_abort_entry, do_data_abort, 8
	exception_entry irq_entry, do_irq, 4
	exception_entry fiq_entry, do_fiq, 4

/* A software interrupt enters supervisor mode itself: its stack pointer is
   the one of the interrupted code and cannot be borrowed, and its link
   register, now the return address, is all that is left of the old one. */
	.section .text.software_interrupt_entry, "ax"
	.balign 4
software_interrupt_entry:
	msr	cpsr_c, #(PSR_I | PSR_F | PSR_MODE_SVC)
	sub	sp, sp, #S_FRAME_SIZE
	stmia	sp, {r0 - r12}
	add	r0, sp, #S_FRAME_SIZE		/* sp as it was */
	mov	r1, lr
	mov	r2, lr				/* pc: the instruction after the SWI */
	mrs	r3, spsr
	mov	r5, #0
	add	r4, sp, #S_SP
	stmia	r4, {r0 - r3, r5}
	mov	r0, sp
	bic	sp, sp, #7
	bl	do_software_interrupt
1:	b	1b
