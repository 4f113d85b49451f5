// The part of a question selected on the stage or in the inspector; each side follows the other.
import { defineStore } from 'pinia';
import { ref } from 'vue';

export interface QuestionPartSelection {
  questionId: string;
  part: 'question' | 'prompt' | 'choice';
  choiceId?: string;
  origin: 'stage' | 'inspector';
  seq: number;
}

export const useQuestionPartStore = defineStore('question-part', () => {
  const current = ref<QuestionPartSelection | null>(null);
  let seq = 0;
  function select(next: Omit<QuestionPartSelection, 'seq'>) {
    seq += 1;
    current.value = { ...next, seq };
  }
  function clear() {
    current.value = null;
  }
  return { current, select, clear };
});
