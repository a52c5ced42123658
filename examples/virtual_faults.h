/* For the examples only: on a controller a card stops answering on its own; here the virtual
 * card that vslot puts into a slot is told to, and told to answer again. */
#ifndef VIRTUAL_FAULTS_H
#define VIRTUAL_FAULTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every command cell of the card in the slot reads busy from now on: queued pages stay
   occupied and direct commands never finish. 1 when the slot holds a virtual card. */
int virtual_card_stops_answering(uint8_t slot);
/* The card in the slot answers again; a direct command it was holding finishes now. */
int virtual_card_answers_again(uint8_t slot);

#ifdef __cplusplus
}
#endif

#endif /* VIRTUAL_FAULTS_H */
