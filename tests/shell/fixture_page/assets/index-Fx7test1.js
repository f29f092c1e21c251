document.getElementById("root").textContent="fixture ✓ ação";
