// Moves focus after a submission only when the control that had it vanished or was disabled.
export function createSubmitFocus(root: HTMLElement) {
  let last: Element | null = null;
  const remember = (e: FocusEvent) => {
    last = e.target as Element;
  };
  root.addEventListener('focusin', remember);
  const lost = () => {
    const doc = root.ownerDocument;
    const active = doc.activeElement;
    const el = (active && active !== doc.body ? active : last) as HTMLElement | null;
    if (!el || !el.isConnected || !root.contains(el)) return true;
    if ((el as HTMLButtonElement).disabled) return true;
    return !!el.closest('[inert]');
  };
  const shown = (el: HTMLElement) => !el.closest('[hidden], [inert]') && el.style.display !== 'none';
  return {
    afterSubmit(questionId: string, stage: HTMLElement | null, feedbackLayerId?: string | null): HTMLElement | null {
      if (!stage || !lost()) return null;
      const esc = (v: string) => v.replace(/["\\]/g, '\\$&');
      const region = stage.querySelector<HTMLElement>(`[data-ccf-question-feedback="${esc(questionId)}"]`);
      const layer = feedbackLayerId
        ? stage.querySelector<HTMLElement>(`[data-ccf-layer="${esc(feedbackLayerId)}"]`)
        : null;
      const panel = stage.querySelector<HTMLElement>(`[data-ccf-question="${esc(questionId)}"]`);
      let target: HTMLElement = stage;
      if (region && region.textContent && shown(region)) target = region;
      else if (layer) target = layer.querySelector<HTMLElement>('.dm-layer-card-body') ?? layer;
      else if (panel) target = panel;
      if (!target.hasAttribute('tabindex')) target.tabIndex = -1;
      target.setAttribute('data-ccf-submit-focus', '');
      target.focus({ preventScroll: true });
      return target;
    },
    dispose() {
      root.removeEventListener('focusin', remember);
      last = null;
    },
  };
}
