/* The VKR-20410's reset entry: the first code of the board after the boot
   ROM. Puts the processor into a known state and enters the generic ARM
   start with the SDRAM the board always has; its real size is found later. */

	.arm
	.section .text.vexmoor_arm_reset_vector, "ax"
	.balign 4

#define PSR_MODE_MASK 0x1f
#define PSR_MODE_SVC 0x13
#define PSR_F 0x40
#define PSR_I 0x80

	/* CP15 control register */
#define CR_M (1 << 0)		/* MMU */
#define CR_A (1 << 1)		/* alignment checking */
#define CR_C (1 << 2)		/* data cache */
#define CR_B (1 << 7)		/* big-endian */
#define CR_S (1 << 8)		/* system protection */
#define CR_R (1 << 9)		/* ROM protection */
#define CR_I (1 << 12)		/* instruction cache */
#define CR_V (1 << 13)		/* high vectors */

#define SDRAM_BASE 0x40000000
#define SDRAM_SIZE 0x08000000

	.global vexmoor_arm_reset_vector
	.type vexmoor_arm_reset_vector, %function
vexmoor_arm_reset_vector:
	mrs	r0, cpsr
	bic	r0, r0, #PSR_MODE_MASK
	orr	r0, r0, #(PSR_MODE_SVC | PSR_I | PSR_F)
	msr	cpsr_c, r0

	mrc	p15, 0, r0, c1, c0, 0
	bic	r0, r0, #(CR_V | CR_R | CR_S)
	bic	r0, r0, #(CR_B | CR_C | CR_M)
	orr	r0, r0, #CR_I
	orr	r0, r0, #CR_A
	mcr	p15, 0, r0, c1, c0, 0

	mov	r0, #SDRAM_BASE
	mov	r1, #SDRAM_SIZE
	mov	r2, #0
	b	vexmoor_arm_entry
	.size vexmoor_arm_reset_vector, . - vexmoor_arm_reset_vector
