import { useLayoutEffect, useRef } from 'preact/hooks';

/**
 * False once the component is gone. A screen that is left lets its calls run
 * to the end but drops their results and the reloads that would follow.
 * A layout effect, because passive effect cleanups run late after an unmount.
 */
export function useAlive(): { current: boolean } {
  const alive = useRef(true);
  useLayoutEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}
